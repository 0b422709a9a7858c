#!/bin/sh
# SPDX-License-Identifier: MIT
# check_user_test.sh - tagreply-check --user NAME finds on reading and
# writing what the check run as that user finds itself.
#   check_user_test.sh WORK CHECK STATION
# Run as root (as CI runs), the check also runs as the unprivileged user
# "nobody", with root's rights dropped as tests/faults/bad_input.py drops
# them, in a station of root's that nobody may only read; run as another
# user, it judges as that user itself. The station lies in a fresh folder
# of the system's temporary folder, which nobody can reach wherever the
# build tree is (a clone in root's own home is not); WORK names it.
set -u
check=$2
sample=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$1").XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy that the unprivileged user can reach.
cp "$check" "$work/tagreply-check"
station=$work/station
cp -R "$sample" "$station"
printf '#!/bin/sh\nexit 0\n' >"$station/TPK-COMP.EXE"
: >"$station/ACKS.IMP"
: >"$station/TAGREPLY.LOG"
chmod 755 "$station" "$station/TPK-COMP.EXE"
chmod 644 "$station"/*.LOG "$station/ACKS.IMP"
chmod 600 "$station/HEADER.LOG"
chmod 444 "$station/TAGREPLY.CFG"
failed=0
fail() {
  echo "check_user_test: $*"
  failed=1
}

if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  own=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$work/tagreply-check" -q "$station")
  own_status=$?
  for line in "error: this user cannot make or rename files in the station folder" \
    "error: TAGREPLY.CFG cannot be written by this user" \
    "TAGREPLY.CFG:18: error: the acknowledgement file \"ACKS.IMP\" cannot be written by this user" \
    "TAGREPLY.CFG:21: error: the header logo \"HEADER.LOG\" cannot be read by this user" \
    "warning: TAGREPLY.LOG cannot be written by this user"; do
    printf '%s\n' "$own" | grep -qF "$line" || fail "run as nobody, no line: $line"
  done
  # Root's own run says whose rights it judged by.
  "$work/tagreply-check" "$station" | grep -q "^note: this check runs as root" || fail "no note that root judged"
else
  user=$(id -un)
  own=$("$work/tagreply-check" -q "$station")
  own_status=$?
  printf '%s\n' "$own" | grep -qF "error: TAGREPLY.CFG cannot be written by this user" ||
    fail "run as $user, no line on the read-only configuration"
fi

judged=$("$work/tagreply-check" -q --user "$user" "$station")
judged_status=$?
expected=$(printf '%s\n' "$own" | sed "s/this user/the user $user/g")
[ "$judged" = "$expected" ] || fail "--user $user finds otherwise than $user:
--- as $user
$expected
--- with --user $user
$judged"
[ "$own_status" -eq 1 ] && [ "$judged_status" -eq 1 ] || fail "statuses $own_status and $judged_status, not 1"

# A station of the user's own that no one else may read or write is sound:
# the user's own files are judged by their owner's bits alone.
private=$work/private
cp -R "$sample" "$private"
printf '#!/bin/sh\nexit 0\n' >"$private/TPK-COMP.EXE"
: >"$private/ACKS.IMP"
[ "$(id -u)" -eq 0 ] && chown -R "$user:$(id -gn "$user")" "$private"
find "$private" -type d -exec chmod 700 {} +
find "$private" -type f -exec chmod 600 {} +
chmod 700 "$private/TPK-COMP.EXE"
found=$("$work/tagreply-check" -q --user "$user" "$private")
found_status=$?
[ "$found_status" -eq 0 ] && [ -z "$found" ] || fail "a private station of $user's, status $found_status:
$found"

# A configuration the user may not read: the line names the user.
chmod 000 "$private/TAGREPLY.CFG"
found=$("$work/tagreply-check" -q --user "$user" "$private")
[ "$found" = "no configuration: TAGREPLY.CFG cannot be read by the user $user in this folder" ] ||
  fail "a configuration $user may not read: $found"
chmod 600 "$private/TAGREPLY.CFG"

# The same station on a file system mounted read-only: the host's user
# may write nothing there, whatever the permission bits say. Only root
# may mount one, in a mount namespace of its own.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  found=$(unshare -m sh -c 'mount -o bind,ro "$1" "$1" && mount -o remount,bind,ro "$1" &&
      "$2" -q --user "$3" "$1"' sh "$private" "$work/tagreply-check" "$user")
  for line in "error: the station folder lies on a file system mounted read-only, so the user $user cannot make or rename files in it" \
    "TAGREPLY.CFG:18: error: the acknowledgement file \"ACKS.IMP\" cannot be written by the user $user"; do
    printf '%s\n' "$found" | grep -qF "$line" || fail "a read-only station, no line: $line
$found"
  done
else
  echo "check_user_test: skipped the read-only station: only root may mount one, in a mount namespace of its own"
fi

[ "$failed" -eq 0 ] && echo "check_user_test: --user $user judges as $user does"
exit "$failed"
