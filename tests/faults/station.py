# SPDX-License-Identifier: MIT
"""station.py - a small station folder and the checks that the fault tests share.

The station holds everything a run touches: the configuration, the four
logos, one outgoing and one received message and an acknowledgement file
that already holds one acknowledgement the host has not sent yet. The
outcome checks compare a station after a disturbed run with the station
before the run and after an undisturbed one.
"""

import os
import re
import shutil
import stat
import subprocess
import tempfile

CRLF = b"\r\n"


def lines(*texts):
    return b"".join(t.encode("latin-1") + CRLF for t in texts)


CONFIG = lines(
    "# last message handled",
    "00100",
    "# own call",
    "QX1ABC",
    "ACKS.IMP",
    "HEADER.LOG",
    "NEWCOMER.LOG",
    "KNOWN.LOG",
    "ACKLOGO.LOG",
    "A",
    "# known recipients",
    "QX2DEF",
    "QX3GHI",
    "# no acknowledgements",
    "QY9XYZ",
    ".US",
)

LOGOS = {
    "HEADER.LOG": lines("*** QX1ABC Mailbox, Hometown ***", "Open around the clock"),
    "NEWCOMER.LOG": lines("", "Welcome to QX1ABC! First mail from here to you.", "The mailbox runs all day.", "73"),
    "KNOWN.LOG": lines("73 again from QX1ABC"),
    "ACKLOGO.LOG": lines("73 de QX1ABC", "JN58 - Hometown"),
}

OLD_ACK = lines(
    "SPQX4OLD@QY2BBS<QX1ABC",
    "QuilAck:Earlier",
    "",
    "  QuilAck Server v.6.95 by QX9ZZB @ QY7KMD .",
    "",
    "  Message Received on 24/12/2025 at local time 18:00:00.",
    "",
    "/EX",
)


def outgoing(number, recipient="QX5NEW", bbs="QY7KMD.ITA.EU"):
    return lines(f"SP{recipient}@{bbs}<QX1ABC", f"Message {number}", "Hello,", "a line of the body", "and its end.")


def incoming(subject="Your antenna", sender="QX9ZZB"):
    return lines(
        f"SPQX1ABC@QY1BBS<{sender}",
        subject,
        "R:251224/1800Z @:QY1BBS.#HOME.DEU.EU",
        "R:251224/1750Z @:QY2BBS.#SAW.DEU.EU",
        "",
        "Hello,",
        "the antenna works again.",
        "/ACK",
    )


class Link:
    """A second name for a file of the station, made once the files are."""

    def __init__(self, target):
        self.target = target


def make_station(folder, stub, config=CONFIG, ack=OLD_ACK, extra=None):
    """Fills `folder` with the station; `extra` maps more names to contents
    (or to a Link)."""
    os.makedirs(os.path.join(folder, "mail"), exist_ok=True)
    os.makedirs(os.path.join(folder, "in"), exist_ok=True)
    files = {"TAGREPLY.CFG": config, "mail/00101.MSG": outgoing(101), "in/04711.TXT": incoming()}
    files.update(LOGOS)
    if ack is not None:
        files["ACKS.IMP"] = ack
    files.update(extra or {})
    for name, content in files.items():
        if not isinstance(content, Link):
            write(os.path.join(folder, name), content)
    for name, content in files.items():
        if isinstance(content, Link):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            os.link(os.path.join(folder, content.target), os.path.join(folder, name))
    if stub is not None:
        shutil.copy(stub, os.path.join(folder, "TPK-COMP.EXE"))


def write(path, content):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def snapshot(folder):
    """Every file of the station, by relative name. The lock file carries no
    content, the compressor is the host's own, and the note of mode "D"
    names the decoded message by its time of change, which differs between
    two copies of a station."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, folder)
            # A link or a FIFO that a test planted is no file of the station's.
            if rel in ("TAGREPLY.LCK", "TPK-COMP.EXE", "LASTACK.TMP") or not stat.S_ISREG(os.lstat(path).st_mode):
                continue
            with open(path, "rb") as f:
                found[rel] = f.read()
    return found


STAMP = re.compile(rb"Message Received on \d\d/\d\d/\d{4} at local time \d\d:\d\d:\d\d\.")


# The last line of the note of mode "D": the size before the acknowledgement and its time.
NOTE_TIME = re.compile(rb"(\r\n\d+) \d+ \d+ \d+ \d+ \d+ \d+\r\n\Z")


def unstamped(content):
    """The date and time of acknowledgements, and of the note that names
    one, made uniform."""
    content = NOTE_TIME.sub(rb"\1 YYYY MM DD hh mm ss\r\n", content)
    return STAMP.sub(b"Message Received on DD/MM/YYYY at local time hh:mm:ss.", content)


FATAL_LINE = re.compile(rb"Runtime error (\d\d\d) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")

FATAL_CODES = {2, 3, 4, 5, 13, 80, 101, 103, 106, 150, 152, 162}


def fatal_code(stdout):
    """The code of a fatal-error line when stdout is exactly one, else None."""
    m = FATAL_LINE.fullmatch(stdout)
    return int(m.group(1)) if m else None


# A run that ends well says nothing on standard error; a fatal one says
# exactly one line there, "tagreply: error NNN (...) ...", with its own code.
FATAL_NOTE = re.compile(rb"tagreply: error (\d{3}) \([a-z ,-]+\) [^\r\n]*\n")


def stderr_problems(status, stderr):
    if status == 0 or status is None:
        return [f"wrote to standard error: {stderr[:200]!r}"] if stderr else []
    match = FATAL_NOTE.fullmatch(stderr)
    if match is None or int(match.group(1)) != status:
        return [f"standard error {stderr[:200]!r} is not the one line of error {status}"]
    return []


def run(program, args, folder, timeout=20, prefix=()):
    result = subprocess.run(
        [*prefix, program, *args], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout
    )
    return result.returncode, result.stdout, result.stderr


def start_together(folder, runs):
    """Forks one child per run (a command line each); all wait on one pipe
    and start their command the moment it closes. Returns the exit status
    and output of each."""
    gate_read, gate_write = os.pipe()
    children = []
    for args in runs:
        out_read, out_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(gate_write)
                os.close(out_read)
                os.read(gate_read, 1)  # returns when the parent closes the gate
                os.chdir(folder)
                os.dup2(out_write, 1)
                os.dup2(out_write, 2)
                os.execv(args[0], args)
            finally:
                os._exit(127)
        os.close(out_write)
        children.append((pid, out_read))
    os.close(gate_read)
    os.close(gate_write)
    results = []
    for pid, out_read in children:
        output = b""
        while chunk := os.read(out_read, 65536):
            output += chunk
        os.close(out_read)
        _, status = os.waitpid(pid, 0)
        results.append((os.waitstatus_to_exitcode(status), output))
    return results


def fresh_folder(parent, name):
    path = os.path.join(parent, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class Tally:
    """Counts the checks of a script and prints the failures as they come."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {what}", flush=True)
        return ok

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


class Outcome:
    """What a run may leave behind: the station before it and after an
    undisturbed run, and the names of the files that play a part."""

    def __init__(self, before, after, message=None, ack="ACKS.IMP"):
        self.before = before
        self.after = after
        self.message = message
        self.ack = ack

    def problems(self, status, stdout, found, killed=False):
        """The ways in which `found` breaks the guarantees; empty when none."""
        bad = []
        if not killed:
            if status == 0:
                if stdout:
                    bad.append(f"status 0 but printed {stdout!r}")
                if normalised(found) != normalised(self.after):
                    bad.append("status 0 but files differ from the undisturbed run: " + differing(found, self.after))
            else:
                code = fatal_code(stdout)
                if code is None or code != status or status not in FATAL_CODES:
                    bad.append(f"status {status} with output {stdout!r}")
        cfg = found.get("TAGREPLY.CFG")
        if cfg is None:
            bad.append("TAGREPLY.CFG is missing")
        elif cfg not in (self.before["TAGREPLY.CFG"], self.after["TAGREPLY.CFG"]):
            bad.append("TAGREPLY.CFG is neither the old nor the new one")
        if self.message is not None:
            bad += self.message_problems(status, found, killed)
        if self.ack is not None:
            bad += self.ack_problems(found)
        return bad

    def message_problems(self, status, found, killed):
        old = self.before[self.message]
        new = self.after[self.message]
        got = found.get(self.message)
        if got in (old, new):
            return []
        # The work file holds the whole new text, its request line included,
        # before the message is overwritten.
        if (killed or status != 0) and found.get("TMP.ACK") == new:
            return []
        return [f"{self.message} is neither old nor new, and TMP.ACK does not hold the new text"]

    def ack_problems(self, found):
        old = unstamped(self.before.get(self.ack, b""))
        new = unstamped(self.after.get(self.ack, b""))
        got = unstamped(found.get(self.ack, b""))
        # Opening to append cuts a trailing Ctrl-Z: that is still the old content.
        old_forms = {old, old.split(b"\x1a", 1)[0]}
        added = new[len(old.split(b"\x1a", 1)[0]) :] if new != old else b""
        if any(got == form or (added and got == form + added) for form in old_forms):
            return []
        return [f"{self.ack} is not the old content plus zero or one whole acknowledgement: {got[-200:]!r}"]


def normalised(files):
    return {name: unstamped(content) for name, content in files.items()}


def differing(found, wanted):
    names = sorted(set(found) | set(wanted))
    return ", ".join(n for n in names if unstamped(found.get(n, b"?")) != unstamped(wanted.get(n, b"?")))


def temp_root(name):
    return tempfile.mkdtemp(prefix=f"tagreply-{name}-")


# The unprivileged user that the permission cases run as (root ignores
# permissions), by setpriv from util-linux.
NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def give_to_nobody(folder):
    """The station made usable by the unprivileged user."""
    for top, _, files in os.walk(folder):
        os.chown(top, NOBODY, NOBODY)
        for name in files:
            os.chown(os.path.join(top, name), NOBODY, NOBODY, follow_symlinks=False)


def script_root(name, program):
    """A fresh folder for a script's stations, and a copy of the program in
    it that the unprivileged user can reach."""
    root = temp_root(name)
    os.chmod(root, 0o755)
    copy = os.path.join(root, "tagreply")
    shutil.copy(program, copy)
    return root, copy


def mount_tmpfs(path, size):
    os.makedirs(path, exist_ok=True)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return done.returncode == 0
