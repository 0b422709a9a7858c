#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""bad_input.py - hostile and broken inputs, each with its expected outcome.

usage: bad_input.py TAGREPLY STUB_COMPRESSOR

The cases that a station folder with fixed files can show byte for byte
are in the scenario table (tests/scenarios/); this script has the rest:
permissions (run as an unprivileged user, since root ignores them), full
disks, huge lines, and inputs generated in bulk. Every case states its exit
status (0, or a fatal code with exactly the fatal-error line on standard
output and the one line that names its file on standard error) and which
files must come out unchanged; no case may crash the program.

Several cases compare with an oracle instead of a fixed file: a Ctrl-Z
ends a file, so a file with a Ctrl-Z must give what the file cut there
gives; a 10 MB line must come out as a short line does, with the short
line replaced by the long one.
"""

import os
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

OUT = ["E", "mail/00101.MSG", "mail/00101.CMP"]
IN = ["D", "in/04711.CMP", "in/04711.TXT"]
BIG = b"7" * (10 * 1024 * 1024)


class Case:
    def __init__(self, name, args, setup=None, status=0, keep=(), nobody=False, check=None):
        self.name, self.args, self.setup, self.status = name, args, setup, status
        self.keep, self.nobody, self.check = keep, nobody, check


def remove(name):
    return lambda f: os.remove(os.path.join(f, name))


def make_folder(name):
    def setup(f):
        os.remove(os.path.join(f, name))
        os.mkdir(os.path.join(f, name))
    return setup


def chmod(name, mode):
    return lambda f: os.chmod(os.path.join(f, name), mode)


def both(*setups):
    def setup(f):
        for s in setups:
            s(f)
    return setup


def with_setting(number, value):
    """The station with setting `number` (from 1) replaced."""
    def setup(f):
        path = os.path.join(f, "TAGREPLY.CFG")
        lines = open(path, "rb").read().split(b"\r\n")
        settings = [i for i, line in enumerate(lines) if line and not line.startswith(b"#")]
        lines[settings[number - 1]] = value
        station.write(path, b"\r\n".join(lines))
    return setup


def put(name, content):
    return lambda f: station.write(os.path.join(f, name), content)


def ack_appended(before, after):
    """One whole acknowledgement more than before."""
    old = before.get("ACKS.IMP", b"")
    new = after.get("ACKS.IMP", b"")
    return new.startswith(old) and new[len(old):].startswith(b"SPQX9ZZB@") and new.endswith(b"\r\n/EX\r\n") \
        and new[len(old):].count(b"\r\n/EX\r\n") == 1


def work_file_holds_new_text(before, after):
    return after.get("TMP.ACK", b"").startswith(b"SPQX5NEW@") and b"Welcome to QX1ABC" in after["TMP.ACK"]


def one_message(before, after):
    """The host reads the file line by line; however it splits lines (at CR,
    at LF), exactly one line of the new acknowledgement may begin a message
    and exactly one may end it."""
    new = after.get("ACKS.IMP", b"")[len(before.get("ACKS.IMP", b"")):]
    lines = new.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
    return sum(line.upper().startswith(b"SP") for line in lines) == 1 and \
        sum(line.upper().startswith(b"/EX") for line in lines) == 1


CASES = [
    # Outgoing mail.
    Case("E: the message is a folder", OUT, make_folder("mail/00101.MSG"), 5, ["TAGREPLY.CFG"]),
    Case("E: the message is missing", OUT, remove("mail/00101.MSG"), 2, ["TAGREPLY.CFG"]),
    Case("E: the message's folder is missing", ["E", "post/00101.MSG"], None, 3, ["TAGREPLY.CFG"]),
    Case("E: the message is unreadable", OUT, chmod("mail/00101.MSG", 0), 5, ["TAGREPLY.CFG", "mail/00101.MSG"],
         nobody=True),
    Case("E: the message is write-protected", OUT, chmod("mail/00101.MSG", 0o444), 5,
         ["TAGREPLY.CFG", "mail/00101.MSG"], nobody=True, check=work_file_holds_new_text),
    Case("E: the configuration is a folder", OUT, make_folder("TAGREPLY.CFG"), 5, ["mail/00101.MSG"]),
    Case("E: the configuration is missing", OUT, remove("TAGREPLY.CFG"), 2, ["mail/00101.MSG"]),
    Case("E: the configuration is unreadable", OUT, chmod("TAGREPLY.CFG", 0), 5, ["mail/00101.MSG"], nobody=True),
    Case("E: a logo is unreadable: no logo", OUT, chmod("HEADER.LOG", 0), 0, nobody=True,
         check=lambda b, a: b"Mailbox, Hometown" not in a["mail/00101.MSG"] and b"Welcome" in a["mail/00101.MSG"]),
    Case("E: the station folder is read-only", OUT, chmod(".", 0o555), 5, ["TAGREPLY.CFG", "mail/00101.MSG"],
         nobody=True),
    Case("E: the station folder is read-only, the message already handled", ["E", "mail/00099.MSG"],
         both(put("mail/00099.MSG", station.outgoing(99)), chmod(".", 0o555)), 0,
         ["TAGREPLY.CFG", "mail/00099.MSG"], nobody=True),
    # Incoming mail.
    Case("D: the received message is a folder", IN, make_folder("in/04711.TXT"), 0, ["ACKS.IMP"]),
    Case("D: the received message is missing", IN, remove("in/04711.TXT"), 0, ["ACKS.IMP"]),
    Case("D: the received message is unreadable", IN, chmod("in/04711.TXT", 0), 0, ["ACKS.IMP"], nobody=True),
    Case("D: the configuration is a folder", IN, make_folder("TAGREPLY.CFG"), 5, ["ACKS.IMP"]),
    Case("D: the configuration is missing", IN, remove("TAGREPLY.CFG"), 2, ["ACKS.IMP"]),
    Case("D: the configuration is unreadable", IN, chmod("TAGREPLY.CFG", 0), 5, ["ACKS.IMP"], nobody=True),
    Case("D: the acknowledgement file is a folder", IN, make_folder("ACKS.IMP"), 5, ["TAGREPLY.CFG"]),
    Case("D: the acknowledgement file is write-protected", IN, chmod("ACKS.IMP", 0o444), 5, ["ACKS.IMP"],
         nobody=True),
    Case("D: the acknowledgement file is unreadable", IN, chmod("ACKS.IMP", 0o200), 5, ["ACKS.IMP"], nobody=True),
    Case("D: the station folder is read-only, no acknowledgement file", IN,
         both(remove("ACKS.IMP"), chmod(".", 0o555)), 5, ["TAGREPLY.CFG"], nobody=True),
    Case("D: the station folder is read-only, the acknowledgement file writable", IN, chmod(".", 0o555), 0,
         ["TAGREPLY.CFG"], nobody=True, check=ack_appended),
    # A device takes what it is given and keeps nothing for the host to send.
    Case("D: the acknowledgement file is a device (/dev/full)", IN, with_setting(3, b"/dev/full"), 5,
         ["TAGREPLY.CFG"]),
    Case("D: the acknowledgement logo is a folder: no logo", IN, make_folder("ACKLOGO.LOG"), 0,
         check=lambda b, a: ack_appended(b, a) and b"73 de QX1ABC" not in a["ACKS.IMP"]),
    # Hostile messages.
    Case("D: 1,000 routing lines: the last one names the home BBS", IN,
         put("in/04711.TXT", station.lines("SPQX1ABC@QY1BBS<QX9ZZB", "Long way")
             + b"".join(f"R:251224/1800Z @:QY{i:03d}B.#R{i}.EU".encode() + b"\r\n" for i in range(1000))
             + station.lines("", "Body", "/ACK")),
         0, check=lambda b, a: a["ACKS.IMP"][len(b["ACKS.IMP"]):].startswith(b"SPQX9ZZB@QY999B.#R999.EU<QX1ABC\r\n")),
    Case("D: a subject with bare LFs, a CR-less /EX and SP line", IN,
         put("in/04711.TXT", station.incoming(subject="Hi\n/EX\nSPQX1ABC@QY1BBS<QX6EVL\n/ex\nsp x")), 0,
         check=lambda b, a: ack_appended(b, a) and one_message(b, a)),
    Case("D: a sender address with bare LFs, a CR-less /EX and SP line", IN,
         put("in/04711.TXT", station.lines("SPQX1ABC@QY1BBS<QX9ZZB", "Forged",
                                           "FROM: QX9ZZB@QY7KMD\n/EX\nSPQX2DEF@QY1BBS<QX9ZZB\nX", "TO:   QX1ABC@QY1BBS",
                                           "", "/ACK")), 0,
         check=lambda b, a: ack_appended(b, a) and one_message(b, a)),
    Case("D: a subject of NUL bytes and bytes above 127", IN,
         put("in/04711.TXT", station.incoming(subject="\0\0\x80\xff\x1b[2J\x7f")), 0,
         check=lambda b, a: ack_appended(b, a) and b"QuilAck:  \x80\xff [2J \r\n" in a["ACKS.IMP"]),
]


def run_case(tally, program, stub, root, case):
    folder = station.fresh_folder(root, "case")
    station.make_station(folder, stub)
    if case.nobody:
        station.give_to_nobody(folder)
    if case.setup:
        case.setup(folder)
    before = snapshot(folder)
    prefix = station.AS_NOBODY if case.nobody else []
    status, stdout, stderr = station.run(program, case.args, folder, prefix=prefix)
    os.chmod(folder, 0o755)
    after = snapshot(folder)
    problems = outcome_problems(case.status, status, stdout, stderr)
    problems += [f"{name} changed" for name in case.keep if before.get(name) != after.get(name)]
    if case.check and not problems and not case.check(before, after):
        problems.append("the result is not as it should be")
    tally.check(not problems, f"{case.name}: " + "; ".join(problems))


def snapshot(folder):
    # The permission cases leave files that root can read all the same.
    return station.snapshot(folder)


def outcome_problems(wanted, status, stdout, stderr):
    problems = []
    if status != wanted:
        problems.append(f"status {status}, expected {wanted}")
    if wanted == 0 and stdout:
        problems.append(f"printed {stdout!r}")
    if wanted != 0 and station.fatal_code(stdout) != wanted:
        problems.append(f"output {stdout!r} is not the fatal-error line of {wanted}")
    problems += station.stderr_problems(status, stderr)
    return problems


# ---- Oracles ---------------------------------------------------------------

def result_of(program, stub, root, args, files):
    """Exit status, output and station after one run on the station with
    `files` replaced."""
    folder = station.fresh_folder(root, "oracle")
    station.make_station(folder, stub, extra=files)
    status, stdout, stderr = station.run(program, args, folder, timeout=120)
    return status, station.unstamped(stdout), stderr, station.normalised(station.snapshot(folder))


def check_ctrl_z(tally, program, stub, root):
    """A Ctrl-Z at every position of a short file gives what the file cut
    there gives; the rest of the file is never read."""
    subjects = [
        (OUT, "mail/00101.MSG", station.outgoing(101)),
        (IN, "in/04711.TXT", station.incoming()),
        (OUT, "TAGREPLY.CFG", station.CONFIG),
        (IN, "TAGREPLY.CFG", station.CONFIG),
    ]
    positions = 0
    for args, name, content in subjects:
        for at in range(len(content) + 1):
            with_z = content[:at] + b"\x1a" + content[at:]
            got = result_of(program, stub, root, args, {name: with_z})
            cut = result_of(program, stub, root, args, {name: content[:at]})
            positions += 1
            # The file itself differs by what stood behind the Ctrl-Z, as
            # long as the run did not rewrite it.
            same = got[0] == cut[0] and got[1] == cut[1] and not got[2]
            for file in set(got[3]) | set(cut[3]):
                if file == name and got[3].get(file) == with_z and cut[3].get(file) == content[:at]:
                    continue
                same = same and got[3].get(file) == cut[3].get(file)
            tally.check(same, f"Ctrl-Z at position {at} of {name} (mode {args[0]}): not as the file cut there")
    print(f"Ctrl-Z: {positions} positions in the message, the received message and the configuration", flush=True)


def check_big_lines(tally, program, stub, root):
    """A 10 MB line without a line end comes out as a short line does."""
    short = b"SHORT LINE"
    cases = [
        ("E: a 10 MB last line of a message", OUT, "mail/00101.MSG",
         station.lines("SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "Big", "Hello") + short),
        ("E: a 10 MB line in the middle of a message", OUT, "mail/00101.MSG",
         station.lines("SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "Big", "Hello") + short + station.lines("", "end")),
        ("D: a 10 MB last line of a received message", IN, "in/04711.TXT", station.incoming() + short),
        ("E: a 10 MB comment line at the end of the configuration", OUT, "TAGREPLY.CFG", station.CONFIG + b"#" + short),
    ]
    for name, args, file, content in cases:
        got = result_of(program, stub, root, args, {file: content.replace(short, BIG)})
        want = result_of(program, stub, root, args, {file: content})
        expected = {n: c.replace(short, BIG) for n, c in want[3].items()}
        problems = outcome_problems(want[0], got[0], got[1], got[2])
        problems += [f"{n} is not as with a short line" for n in set(got[3]) | set(expected)
                     if got[3].get(n) != expected.get(n)]
        tally.check(want[0] == 0 and not problems, f"{name}: " + "; ".join(problems))


# ---- Full disks ------------------------------------------------------------

def fill(folder):
    """Fills the file system of `folder` to the last byte."""
    fd = os.open(os.path.join(folder, "FILLER"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        for block in (1 << 16, 4096, 1):
            try:
                while os.write(fd, b"\0" * block) == block:
                    pass
            except OSError:
                pass
    finally:
        os.close(fd)


def check_full_disk(tally, program, stub, root):
    """The station on a small file system that is full, or has room for a
    few pages only: whatever stage the disk fills at, the run ends with
    status 0 or 101, and nothing is lost."""
    disk = os.path.join(root, "disk")
    if not station.mount_tmpfs(disk, "1m"):
        print("full disk: no tmpfs can be mounted here; only /dev/full is tested", flush=True)
        return
    runs = 0
    try:
        for args, message in ((OUT, "mail/00101.MSG"), (IN, None)):
            folder = station.fresh_folder(root, "roomy")
            station.make_station(folder, stub)
            before = station.snapshot(folder)
            station.run(program, args, folder)
            outcome = station.Outcome(before, station.snapshot(folder), message=message)
            # An acknowledgement file that ends just short of a page boundary:
            # the acknowledgement needs a new page that the disk lacks.
            for pad in (None, 4096 - 100, 4096 - 1):
                for pages in range(0, 8):
                    for name in os.listdir(disk):
                        path = os.path.join(disk, name)
                        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                    ack = station.OLD_ACK if pad is None else station.OLD_ACK.ljust(pad, b"#")
                    station.make_station(disk, stub, ack=ack)
                    start = station.snapshot(disk)
                    # Fill the disk, then free `pages` pages of it.
                    fill(disk)
                    filler = os.path.join(disk, "FILLER")
                    size = os.path.getsize(filler)
                    os.truncate(filler, max(0, size - pages * 4096))
                    status, stdout, stderr = station.run(program, args, disk)
                    found = station.snapshot(disk)
                    # The compressor's own log may not fit on the disk either.
                    for name in ("FILLER", "COMPRESSOR.LOG"):
                        found.pop(name, None)
                    runs += 1
                    what = f"full disk, mode {args[0]}, {pages} pages free, acknowledgement file of {len(ack)} bytes"
                    expected = station.Outcome(start, expected_after(outcome, start, before), message=message)
                    problems = expected.problems(status, stdout, found)
                    if status not in (0, 101):
                        problems.append(f"status {status}")
                    problems += station.stderr_problems(status, stderr)
                    tally.check(not problems, f"{what}: " + "; ".join(problems))
    finally:
        subprocess.run(["umount", disk], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"full disk: {runs} runs on a full tmpfs with 0 to 7 pages free", flush=True)


def expected_after(outcome, start, before):
    """The undisturbed result for a station that starts as `start`."""
    after = dict(outcome.after)
    after.pop("COMPRESSOR.LOG", None)
    old_ack = before.get("ACKS.IMP", b"")
    added = after.get("ACKS.IMP", b"")[len(old_ack):]
    after["ACKS.IMP"] = start.get("ACKS.IMP", b"") + added
    return after


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(p) for p in sys.argv[1:3])
    tally = station.Tally()
    root, program = station.script_root("bad-input", program)
    try:
        for case in CASES:
            run_case(tally, program, stub, root, case)
        print(f"table: {len(CASES)} cases", flush=True)
        check_big_lines(tally, program, stub, root)
        check_ctrl_z(tally, program, stub, root)
        check_full_disk(tally, program, stub, root)
    finally:
        subprocess.run(["umount", os.path.join(root, "disk")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
