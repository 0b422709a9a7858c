#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""hostile_folder.py - a station folder that other users can write to.

usage: hostile_folder.py TAGREPLY STUB_COMPRESSOR

Another local user may put anything under the names the program uses for
its own files: a symbolic link to a file of someone else's, a FIFO. Each
case plants one, runs the filter, and checks that the run ends as an
undisturbed one does (or, for the lock file, stops before it changes
anything), that nothing was written through the link, and that no run
waits for ever. Then the cases where the filter's own earlier trouble must
not stop later runs: closed standard streams, a left-over read-only work
file, a write-protected configuration (run as an unprivileged user, since
root ignores permissions), a full disk under the run log, and bytes from a
sender that a reader could take for a line end.
"""

import os
import re
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

OUT = ["E", "mail/00101.MSG", "mail/00101.CMP"]
IN = ["D", "in/04711.CMP", "in/04711.TXT"]
VICTIM = b"a file of another user's\n"


def make(root, stub, name, extra=None, log=False):
    folder = station.fresh_folder(root, name)
    station.make_station(folder, stub, extra=extra)
    if log:
        station.write(os.path.join(folder, "TAGREPLY.LOG"), b"")
    return folder


def run(program, args, folder, prefix=()):
    """A run that waits for ever is stopped and reported as such."""
    try:
        return station.run(program, args, folder, timeout=10, prefix=prefix)
    except subprocess.TimeoutExpired:
        return "hangs", b"", b""


def undisturbed(program, stub, root, args, log=False):
    folder = make(root, stub, "undisturbed", log=log)
    status, stdout, _ = run(program, args, folder)
    return status, stdout, station.normalised(station.snapshot(folder))


def plant(folder, name, kind, victim):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)
    if kind == "link":
        os.symlink(victim, path)
    else:
        os.mkfifo(path)


# The program's own names, the mode that uses each, and what a run does
# with one that holds a link or a FIFO: makes the work file anew, skips the
# log, or stops before it changes anything (the lock).
OWN_NAMES = [
    ("TMP.ACK", OUT, 0),
    ("AUTOMAN.TMP", OUT, 0),
    ("TEMP.TMP", OUT, 0),
    ("LASTACK.TMP", IN, 0),
    ("TAGREPLY.LOG", OUT, 0),
    ("TAGREPLY.LOG", IN, 0),
    ("TAGREPLY.LCK", OUT, 5),
]


def check_own_names(tally, program, stub, root):
    for name, args, wanted in OWN_NAMES:
        expected = undisturbed(program, stub, root, args)
        for kind in ("link", "fifo"):
            what = f"mode {args[0]}, {name} a {kind}"
            folder = make(root, stub, "case")
            victim = os.path.join(root, "victim")
            station.write(victim, VICTIM)
            os.chmod(victim, 0o600)
            plant(folder, name, kind, victim)
            before = station.snapshot(folder)
            status, stdout, stderr = run(program, args, folder)
            after = station.snapshot(folder)
            problems = []
            if status == "hangs":
                problems.append("the run waits for ever")
            elif status != wanted:
                problems.append(f"status {status}, expected {wanted}")
            if open(victim, "rb").read() != VICTIM or stat.S_IMODE(os.stat(victim).st_mode) != 0o600:
                problems.append("written through the link")
            if wanted == 0 and status == 0 and station.normalised(after) != expected[2]:
                problems.append(f"not as an undisturbed run: {station.differing(after, expected[2])}")
            if wanted != 0 and status == wanted:
                if station.fatal_code(stdout) != wanted:
                    problems.append(f"output {stdout!r}")
                problems += station.stderr_problems(status, stderr)
                if after != before:
                    problems.append(f"changed {station.differing(after, before)}")
            if any(os.path.islink(os.path.join(folder, n)) for n in ("mail/00101.MSG", "TAGREPLY.CFG")):
                problems.append("a file of the station became a link")
            tally.check(not problems, f"{what}: " + "; ".join(problems))


def check_note_never_over_a_named_file(tally, program, stub, root):
    """A station whose logo is named like the note: mode "D" leaves it be,
    and makes no file of that name either."""
    logo = station.lines("*** the header logo ***")
    for exists in (True, False):
        extra = {"LASTACK.TMP": logo} if exists else {}
        config = station.CONFIG.replace(b"HEADER.LOG", b"LASTACK.TMP")
        folder = station.fresh_folder(root, "named")
        station.make_station(folder, stub, config=config, extra=extra)
        status, _, _ = run(program, IN, folder)
        path = os.path.join(folder, "LASTACK.TMP")
        got = open(path, "rb").read() if os.path.exists(path) else None
        tally.check(status == 0 and got == (logo if exists else None),
                    f"a logo named LASTACK.TMP ({'there' if exists else 'missing'}): status {status}, now {got!r}")


def check_closed_streams(tally, program, stub, root):
    """A run started without standard output or error stops with a fatal
    error once the message holds its new text and the lock file its note
    (the configuration is write-protected, so the number cannot be
    recorded); the retry, once it may be written, must leave what one
    undisturbed run leaves, not the logos twice."""
    expected = undisturbed(program, stub, root, OUT)
    for fd in (1, 2):
        folder = make(root, stub, "streams", log=False)
        station.give_to_nobody(folder)
        config = os.path.join(folder, "TAGREPLY.CFG")
        os.chmod(config, 0o444)
        closing = ["sh", "-c", f'exec "$0" "$@" {fd}>&-']
        status, _, _ = run(program, OUT, folder, prefix=station.AS_NOBODY + closing)
        os.chmod(config, 0o644)
        again, stdout, _ = run(program, OUT, folder, prefix=station.AS_NOBODY)
        after = station.normalised(station.snapshot(folder))
        problems = [] if status == 5 else [f"first run: status {status}, expected 5"]
        if again != 0 or stdout:
            problems.append(f"retry: status {again}, output {stdout!r}")
        elif after != expected[2]:
            problems.append(f"retry not as an undisturbed run: {station.differing(after, expected[2])}")
        tally.check(not problems, f"descriptor {fd} closed at the start: " + "; ".join(problems))


def check_permissions(tally, program, stub, root):
    """As an unprivileged user: a configuration the user may not write is
    refused before anything changes; a read-only TEMP.TMP that a refused run
    left does not stop the runs after it."""
    folder = make(root, stub, "refused", log=False)
    station.give_to_nobody(folder)
    config = os.path.join(folder, "TAGREPLY.CFG")
    os.chmod(config, 0o444)
    before = station.snapshot(folder)
    status, stdout, _ = run(program, OUT, folder, prefix=station.AS_NOBODY)
    tally.check(status == 5 and station.fatal_code(stdout) == 5 and
                station.snapshot(folder)["TAGREPLY.CFG"] == before["TAGREPLY.CFG"],
                f"a write-protected configuration: status {status}, configuration kept")
    leftover = os.path.join(folder, "TEMP.TMP")
    os.chmod(config, 0o644)
    if not os.path.exists(leftover):
        station.write(leftover, b"left by a refused run\r\n")
        os.chown(leftover, station.NOBODY, station.NOBODY)
    os.chmod(leftover, 0o444)
    expected = undisturbed(program, stub, root, OUT)
    status, _, _ = run(program, OUT, folder, prefix=station.AS_NOBODY)
    after = station.normalised(station.snapshot(folder))
    tally.check(status == 0 and after == expected[2],
                f"the run after a read-only TEMP.TMP was left: status {status}, "
                f"differs in {station.differing(after, expected[2])}")


def check_linked_config(tally, program, stub, root):
    """A configuration that is a symbolic link: mode "E" stops before it
    changes anything, mode "D" reads through it."""
    folder = make(root, stub, "linked", log=False)
    real = os.path.join(root, "real.cfg")
    shutil.move(os.path.join(folder, "TAGREPLY.CFG"), real)
    os.symlink(real, os.path.join(folder, "TAGREPLY.CFG"))
    before = station.snapshot(folder)
    config = open(real, "rb").read()
    status, stdout, _ = run(program, OUT, folder)
    tally.check(status == 5 and station.fatal_code(stdout) == 5 and open(real, "rb").read() == config and
                os.path.islink(os.path.join(folder, "TAGREPLY.CFG")) and station.snapshot(folder) == before,
                f"mode E on a linked configuration: status {status}, nothing changed")
    status, _, _ = run(program, IN, folder)
    ack = station.snapshot(folder).get("ACKS.IMP", b"")
    tally.check(status == 0 and ack.count(b"/EX\r\n") == 2, f"mode D on a linked configuration: status {status}")


def check_planted_work_file(tally, program, stub, root):
    """The station's own note names the message, and TMP.ACK is a link to
    a private file: the retry never takes the link's target for the
    message's new text."""
    folder = make(root, stub, "planted")
    victim = os.path.join(root, "private")
    station.write(victim, b"PRIVATE TEXT\r\n")
    os.chmod(victim, 0o600)
    lock = os.path.join(folder, "TAGREPLY.LCK")
    station.write(lock, b"mail/00101.MSG\r\n15\r\n")
    os.chmod(lock, 0o600)
    os.symlink(victim, os.path.join(folder, "TMP.ACK"))
    status, stdout, _ = run(program, OUT, folder)
    message = open(os.path.join(folder, "mail/00101.MSG"), "rb").read()
    tally.check(b"PRIVATE" not in message and open(victim, "rb").read() == b"PRIVATE TEXT\r\n",
                f"a noted run and TMP.ACK a link to a private file: status {status}, message {message[:60]!r}")


def check_unsafe_folder(tally, program, stub, root):
    """A station folder that others may write without the sticky bit stops
    both modes before anything changes; with the sticky bit it works as a
    private one does."""
    for args in (OUT, IN):
        expected = undisturbed(program, stub, root, args)
        for mode, safe in ((0o777, False), (0o1777, True)):
            folder = make(root, stub, "shared")
            os.chmod(folder, mode)
            before = station.snapshot(folder)
            status, stdout, stderr = run(program, args, folder)
            after = station.snapshot(folder)
            what = f"mode {args[0]} in a folder of mode {mode:o}"
            if safe:
                tally.check(status == 0 and station.normalised(after) == expected[2],
                            f"{what}: status {status}, differs in {station.differing(after, expected[2])}")
            else:
                # Mode D runs after the host's compressor, whose own log may change.
                after.pop("COMPRESSOR.LOG", None)
                before.pop("COMPRESSOR.LOG", None)
                tally.check(status == 5 and station.fatal_code(stdout) == 5 and b"sticky" in stderr and
                            after == before, f"{what}: status {status}, {stderr!r}, "
                            f"changed {station.differing(after, before)}")


LOG_LINE = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \"[^\n]*\n")


def check_log_on_full_disk(tally, program, stub, root):
    """A log line that does not fit is left out whole: the log holds whole
    lines only, and the next run's line stands on a line of its own."""
    disk = os.path.join(root, "disk")
    if not station.mount_tmpfs(disk, "256k"):
        print("run log: no tmpfs can be mounted here", flush=True)
        return
    try:
        station.make_station(disk, stub)
        first = b"2026-12-24 18:30:05 \"e\" no mode\n"
        # The log ends a few bytes short of a page, so that the next line
        # needs a page that the full disk no longer has.
        log = first * ((4096 - 30) // len(first))
        station.write(os.path.join(disk, "TAGREPLY.LOG"), log)
        filler = os.path.join(disk, "FILLER")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        for block in (1 << 16, 4096, 1):
            try:
                while os.write(fd, b"\0" * block) == block:
                    pass
            except OSError:
                pass
        os.close(fd)
        status, _, _ = run(program, ["e", "x"], disk)
        os.remove(filler)
        again, _, _ = run(program, ["e", "y"], disk)
        got = open(os.path.join(disk, "TAGREPLY.LOG"), "rb").read()
        rest = LOG_LINE.sub(b"", got)
        tally.check(status == 0 and again == 0 and not rest and got.startswith(log) and got.count(b"\n") in (
            log.count(b"\n") + 1, log.count(b"\n") + 2),
            f"run log on a full disk: statuses {status} {again}, left {rest[:120]!r}")
    finally:
        subprocess.run(["umount", disk], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_high_bytes(tally, program, stub, root):
    """A sender's address with a C1 control, a CSI and a line separator:
    the acknowledgement's send line ends the address there, and the run
    log shows none of them."""
    forged = "QX9ZZB@QY7KMD\x85SPQX6EVL@QY1BBS\x9b2J\u2028/EX".encode("utf-8")
    received = station.lines("SPQX1ABC@QY1BBS<QX9ZZB", "Forged") + b"FROM: " + forged + b"\r\n" + \
        station.lines("TO:   QX1ABC@QY1BBS", "", "/ACK")
    # A message to another station, whose recipient the log names.
    other = station.lines("SPQX2DEF@QY1BBS<QX9ZZB", "Forged", "FROM: QX9ZZB@QY7KMD") + \
        "TO:   Q\x85\u2028".encode("utf-8") + b"\r\n" + station.lines("", "/ACK")
    folder = make(root, stub, "high", extra={"in/04711.TXT": received, "in/04712.TXT": other}, log=True)
    status, _, _ = run(program, IN, folder)
    second, _, _ = run(program, ["D", "in/04712.CMP", "in/04712.TXT"], folder)
    status = status or second
    after = station.snapshot(folder)
    ack = after["ACKS.IMP"][len(station.OLD_ACK):]
    log = after.get("TAGREPLY.LOG", b"")
    bad = [b for b in (b"\x85", b"\x9b", b"\xc2\x85", b"\xc2\x9b", b"\xe2\x80\xa8") if b in log]
    tally.check(status == 0 and ack.startswith(b"SPQX9ZZB@QY7KMD<QX1ABC\r\n") and log and not bad,
                f"high bytes from a sender: status {status}, send line {ack[:40]!r}, in the log {bad}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(p) for p in sys.argv[1:3])
    tally = station.Tally()
    root, program = station.script_root("hostile", program)
    try:
        check_own_names(tally, program, stub, root)
        check_note_never_over_a_named_file(tally, program, stub, root)
        check_closed_streams(tally, program, stub, root)
        check_permissions(tally, program, stub, root)
        check_linked_config(tally, program, stub, root)
        check_planted_work_file(tally, program, stub, root)
        check_unsafe_folder(tally, program, stub, root)
        check_log_on_full_disk(tally, program, stub, root)
        check_high_bytes(tally, program, stub, root)
    finally:
        subprocess.run(["umount", os.path.join(root, "disk")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
