#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""inject.py - an I/O failure at every file system call of a run, one at a time.

usage: inject.py TAGREPLY STUB_COMPRESSOR

For each scenario, one undisturbed run under strace lists the program's
file system calls. Then, for every position of every such call, one run
fails that call alone (strace -e inject=CALL:error=EIO:when=N, and ENOSPC
where the call can meet a full disk), and the station is checked:

- status 0 and every file as after the undisturbed run, or a fatal code
  and standard output exactly the fatal-error line with that code;
- TAGREPLY.CFG is the old or the new configuration, byte for byte;
- the message is the original or the whole new text, or the status is not
  0 and TMP.ACK holds the whole new text;
- the acknowledgement file holds its old content and zero or one whole
  acknowledgement;
- after a failed run, the same command run once more (as the host does)
  ends with status 0 and leaves the station exactly as one undisturbed run
  from the original station does (the acknowledgement's time aside);
- an acknowledgement or a 7PLUS part is left as it is when a write of the
  work file fails.

Only the filter's own process is traced (no -f): the compressor it runs is
the host's program, and its calls are not the filter's to survive. Calls
that the C runtime makes before the program's first instruction (loading
the shared libraries) are failed as well; the program cannot report those,
so for them a failed start must leave every station file as it was.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

FILE_CALLS = {
    "open", "openat", "read", "pread64", "readv", "write", "pwrite64", "writev", "lseek", "fstat", "newfstatat",
    "statx", "stat", "lstat", "ftruncate", "truncate", "fsync", "fdatasync", "close", "rename", "renameat",
    "renameat2", "unlink", "unlinkat", "flock", "fcntl", "copy_file_range", "sendfile", "access", "faccessat",
}
# Calls that can meet a full disk.
SPACE_CALLS = {"openat", "open", "write", "pwrite64", "writev", "ftruncate", "fsync", "fdatasync", "rename",
               "renameat", "renameat2", "copy_file_range", "sendfile"}
COMPRESSOR_LOG = "COMPRESSOR.LOG"
EXPECTED_CODE = {"EIO": 162, "ENOSPC": 101}

# The first call of the program itself: it installs its break handler
# before it touches a file.
PROGRAM_START = re.compile(r"^rt_sigaction\(SIGINT,")
CALL = re.compile(r"^([a-z0-9_]+)\((?:AT_FDCWD, )?(?:\"([^\"]*)\"|(\d+))")
RESULT = re.compile(r"= (\d+)$")

# Opens that the program tolerates: a logo that cannot be opened counts as
# no logo, and a received message that cannot be opened is not answered.
# A failure there may end the run quietly, as if the file were missing.
TOLERANT_OPENS = {"HEADER.LOG", "NEWCOMER.LOG", "KNOWN.LOG", "ACKLOGO.LOG", "in/04711.TXT"}
OPEN_CALLS = {"open", "openat", "newfstatat", "fstat", "statx"}

# An acknowledgement and a 7PLUS part are left as they are whatever happens
# to the work file while the filter is still finding out what the message
# is: the write that fails there does not count, and the run ends as the
# undisturbed one did.
LEFT_ALONE = {"outgoing-acknowledgement", "outgoing-7plus-part"}
WRITE_CALLS = {"write", "writev", "pwrite64"}

SCENARIOS = [
    # name, arguments, the message file the run may change, station extras
    ("outgoing-new-recipient", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG", {}),
    ("outgoing-known-recipient", ["E", "mail/00102.MSG", "mail/00102.CMP"], "mail/00102.MSG",
     {"mail/00102.MSG": station.outgoing(102, recipient="QX2DEF")}),
    # Without a header logo the new text starts with the old one: a message
    # cut short by the copy-back looks like the untouched one.
    ("outgoing-new-text-starts-with-old", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"TAGREPLY.CFG": station.CONFIG.replace(b"HEADER.LOG", b"NOLOGO")}),
    # A message with a second name gets its new text copied over it; the
    # others above take it by a rename from the station folder.
    ("outgoing-message-with-a-second-name", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"archive/00101.MSG": station.Link("mail/00101.MSG")}),
    # A message in the station folder gets its new text by a rename there.
    ("outgoing-message-in-station-folder", ["E", "00101.MSG", "00101.CMP"], "00101.MSG",
     {"00101.MSG": station.outgoing(101)}),
    ("outgoing-in-station-folder-starts-with-old", ["E", "00101.MSG", "00101.CMP"], "00101.MSG",
     {"00101.MSG": station.outgoing(101), "TAGREPLY.CFG": station.CONFIG.replace(b"HEADER.LOG", b"NOLOGO")}),
    # An acknowledgement is left as it is; only the number is recorded.
    ("outgoing-acknowledgement", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": station.lines("SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "QuilAck:Message 100", "", "/EX")}),
    ("outgoing-7plus-part", ["E", "mail/00103.MSG", "mail/00103.CMP"], "mail/00103.MSG",
     {"mail/00103.MSG": station.lines("SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "Pictures 1/1",
                                      *["a line of the text in front of the part, long enough"] * 3000,
                                      " go_7+. 001 of 001 PICTURE.ZIP 0012345 4D2C (7PLUS v2.2)",
                                      "the part's first line")}),
    # A message longer than the buffers: its new text goes out in writes of
    # two pieces each (writev), ending on the file's large blocks.
    ("outgoing-longer-than-the-buffers", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": station.lines("SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "Long message",
                                      *["a line of a long message, long enough to fill the buffers"] * 3000,
                                      "73")}),
    ("incoming-acknowledged", ["D", "in/04711.CMP", "in/04711.TXT"], None, {}),
    ("incoming-ack-file-ends-in-ctrl-z", ["D", "in/04711.CMP", "in/04711.TXT"], None,
     {"ACKS.IMP": station.OLD_ACK + b"\x1a"}),
    ("incoming-new-ack-file", ["D", "in/04711.CMP", "in/04711.TXT"], None, {"__no_ack__": b""}),
]


def build(folder, stub, extra):
    extra = dict(extra)
    no_ack = extra.pop("__no_ack__", None) is not None
    station.make_station(folder, stub, ack=None if no_ack else station.OLD_ACK, extra=extra)


# The program's own files and its configuration: never opened through a
# link, whatever the run does with them.
OWN_NAMES = {"TMP.ACK", "AUTOMAN.TMP", "TEMP.TMP", "LASTACK.TMP", "TAGREPLY.LCK", "TAGREPLY.LOG", "TAGREPLY.CFG"}
OPENS_OWN = re.compile(r'^open(?:at)?\((?:AT_FDCWD, )?"(' + "|".join(re.escape(n) for n in OWN_NAMES) + r')", ([A-Z_|]+)')
FOLLOWING_OPENS = []  # every open of an own name without O_NOFOLLOW, with its scenario


def list_calls(strace, program, args, folder):
    """The file calls of an undisturbed run, in order, each with the name of
    the file it concerns (or None), and for each call name how many of its
    calls come before the program's own start. Opens of the program's own
    names without O_NOFOLLOW are noted in FOLLOWING_OPENS."""
    trace = os.path.join(folder, "..", "trace.txt")
    subprocess.run([strace, "-qq", "-o", trace, program, *args], cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=30)
    calls, startup, started, names = [], {}, False, {}
    with open(trace, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if PROGRAM_START.match(line):
                started = True
            own = OPENS_OWN.match(line)
            if own and "O_NOFOLLOW" not in own.group(2):
                FOLLOWING_OPENS.append(line)
            m = CALL.match(line)
            if not m or m.group(1) not in FILE_CALLS:
                continue
            name, path, fd = m.groups()
            if path is None and fd is not None:
                path = names.get(fd)
            result = RESULT.search(line)
            if name in ("open", "openat") and result:
                names[result.group(1)] = path
            calls.append((name, path))
            if not started:
                startup[name] = startup.get(name, 0) + 1
    os.remove(trace)
    return calls, startup


def without(files, name):
    return {n: c for n, c in files.items() if n != name}


def fallback(program, stub, root, args, extra, missing):
    """The station after an undisturbed run in which `missing` is absent."""
    folder = station.fresh_folder(root, "fallback")
    build(folder, stub, extra)
    os.remove(os.path.join(folder, missing))
    station.run(program, args, folder)
    return station.normalised(without(station.snapshot(folder), missing))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(p) for p in sys.argv[1:3])
    strace = shutil.which("strace")
    if not strace:
        sys.exit("inject.py: strace is needed")
    tally = station.Tally()
    root = station.temp_root("inject")
    try:
        for name, args, message, extra in SCENARIOS:
            run_scenario(tally, strace, program, stub, root, name, args, message, extra)
        tally.check(not FOLLOWING_OPENS, "own files opened without O_NOFOLLOW: " + "; ".join(FOLLOWING_OPENS[:5]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


def run_scenario(tally, strace, program, stub, root, name, args, message, extra):
    reference = station.fresh_folder(root, "reference")
    build(reference, stub, extra)
    before = station.snapshot(reference)
    status, stdout, _ = station.run(program, args, reference)
    after = station.snapshot(reference)
    tally.check(status == 0 and not stdout, f"{name}: undisturbed run ended with {status} {stdout!r}")
    outcome = station.Outcome(before, after, message=message)

    listing = station.fresh_folder(root, "listing")
    build(listing, stub, extra)
    calls, startup = list_calls(strace, program, args, listing)
    counts, concerns = {}, {}
    for call, path in calls:
        counts[call] = counts.get(call, 0) + 1
        concerns[(call, counts[call])] = path
    fallbacks = {}

    own = startup_positions = tolerated = retried = 0
    codes = {}
    for call, count in sorted(counts.items()):
        for position in range(1, count + 1):
            in_startup = position <= startup.get(call, 0)
            for error in ("EIO", "ENOSPC") if call in SPACE_CALLS else ("EIO",):
                folder = station.fresh_folder(root, "run")
                build(folder, stub, extra)
                prefix = [strace, "-qq", "-o", os.devnull, "-e", f"inject={call}:error={error}:when={position}"]
                status, stdout, _ = station.run(program, args, folder, prefix=prefix)
                found = station.snapshot(folder)
                what = f"{name}: {call} #{position} fails with {error}"
                if in_startup:
                    startup_positions += 1
                    untouched = station.normalised(found) == station.normalised(before)
                    finished = status == 0 and station.normalised(found) == station.normalised(after)
                    tally.check(untouched or finished, f"{what} (before the program starts): status {status}, "
                                f"changed {station.differing(found, before)}")
                    if status != 0:
                        retried += 1
                        again = retry_problems(program, args, folder, after)
                        tally.check(not again, f"{what} (before the program starts): " + "; ".join(again))
                    continue
                own += 1
                problems = outcome.problems(status, stdout, found)
                path = concerns[(call, position)]
                if problems and status == 0 and call in OPEN_CALLS and path in TOLERANT_OPENS:
                    if path not in fallbacks:
                        fallbacks[path] = fallback(program, stub, root, args, extra, path)
                    if station.normalised(without(found, path)) == fallbacks[path]:
                        problems = []
                        tolerated += 1
                if name in LEFT_ALONE and call in WRITE_CALLS and path == "TMP.ACK":
                    if status != 0 or station.normalised(found) != station.normalised(after):
                        problems.append("a failed write of the work file stopped the run or changed the station")
                if status != 0 and station.fatal_code(stdout) not in (None, EXPECTED_CODE[error]):
                    problems.append(f"code {status} for {error}, expected {EXPECTED_CODE[error]}")
                codes[status] = codes.get(status, 0) + 1
                if status != 0:
                    problems += retry_problems(program, args, folder, after)
                    retried += 1
                tally.check(not problems, f"{what}: " + "; ".join(problems))
    summary = ", ".join(f"{c} {n}" for c, n in sorted(counts.items()))
    print(f"{name} (mode {args[0]}): {len(calls)} file calls ({summary}); "
          f"{own} faults injected into the program's own calls ({tolerated} of them met by a tolerant open), "
          f"{startup_positions} into start-up calls; "
          f"exit statuses {dict(sorted(codes.items()))}; {retried} failed runs retried", flush=True)


def retry_problems(program, args, folder, after):
    """The host runs the same command again after a failure: that run must
    end with status 0 and leave exactly what one undisturbed run leaves."""
    status, stdout, _ = station.run(program, args, folder)
    # The compressor logs each of its runs, the failed one's as well.
    found = without(station.snapshot(folder), COMPRESSOR_LOG)
    after = without(after, COMPRESSOR_LOG)
    bad = []
    if status != 0 or stdout:
        bad.append(f"the retry ended with {status} {stdout!r}")
    if station.normalised(found) != station.normalised(after):
        bad.append("after the retry the files differ from one undisturbed run: " + station.differing(found, after))
    return bad


if __name__ == "__main__":
    sys.exit(main())
