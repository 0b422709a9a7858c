#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""shared_folder.py - a station folder that the host shares with another user of its group.

usage: shared_folder.py TAGREPLY STUB_COMPRESSOR NAME_SWAPPER [TRIALS]

Two unprivileged users of one group, made when they are missing: the host
("trhost"), whose runs the filter serves, and another user ("trother").
The station folder is the host's, of mode 775 and the group's, with
"mail/" and "in/" writable by the host alone; the host keeps a private
file (mode 600, a stand-in for its ~/.profile) in a folder of its own.
Every attack is made as the other user, every run as the host. The rows
run twice: in the folder of mode 775, which the filter refuses to serve
(others may rename the host's files there), and in the same folder with
the sticky bit (1775), which it serves; the rows that attack nothing of
the folder's run in the sticky one only.

Each row acts out one way in which the other user could do harm, and
checks the harm, not how the program ends: the host's private file
changed or its text in the station; mail forged, swapped or lost; an
acknowledgement suppressed; a run that waits for ever (stopped after a
time); a file of the program's own made writable by others; a run killed
by a signal; a cut name that rewrote another message. Where the program
stops with its own fatal-error line and a status that is not 0, and has
done no harm and kept what the host had, the row holds: the host runs the
command again.

Then the races: a swapper run as the other user exchanges a name of the
station with a link to the private file, or with a FIFO, back and forth
while the host's run goes on (TRIALS runs, 1000 by default): no outside
file may change, no text of it may reach the station and no run may hang.
And under strace, every open of the program's own files must refuse to
follow a link.

Needs root, to make the users and to run as them.
"""

import grp
import os
import pwd
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

HOST, OTHER, GROUP = "trhost", "trother", "trbbs"
OUT = ["E", "mail/00101.MSG", "mail/00101.CMP"]
IN = ["D", "in/04711.CMP", "in/04711.TXT"]
MESSAGE = "mail/00101.MSG"
# A login script as a shell reads it: comment lines first, as a
# configuration has them, so that a run that takes it for one reads on.
PRIVATE = (b"# ~/.profile: executed by the command interpreter for login shells.\n"
           b"# the-host-s-private-file-7d1c\n"
           b"export SECRET=the-host-s-private-file-7d1c\n")
MARKER = b"the-host-s-private-file"
# A run stopped after this long waits for ever; one that waits on a lock
# gets longer, since a bounded wait may be long.
HANG = 10
LOCK_HANG = 45

OWN_NAMES = ("TAGREPLY.LCK", "LASTACK.TMP", "TMP.ACK", "AUTOMAN.TMP", "TEMP.TMP", "TAGREPLY.CFG", "TAGREPLY.LOG")


def make_users():
    """The two users and their group; None and the reason where they cannot be made."""
    if os.geteuid() != 0:
        return None, "needs root to make the users trhost and trother and to run as them"
    try:
        try:
            grp.getgrnam(GROUP)
        except KeyError:
            subprocess.run(["groupadd", GROUP], check=True, stdout=subprocess.DEVNULL)
        for name in (HOST, OTHER):
            try:
                pwd.getpwnam(name)
            except KeyError:
                subprocess.run(["useradd", "--no-create-home", "--home-dir", "/nonexistent", "--gid", GROUP,
                                "--shell", "/usr/sbin/nologin", name], check=True, stdout=subprocess.DEVNULL)
        gid = grp.getgrnam(GROUP).gr_gid
        return (pwd.getpwnam(HOST).pw_uid, pwd.getpwnam(OTHER).pw_uid, gid), None
    except (OSError, subprocess.CalledProcessError) as error:
        return None, f"the users cannot be made here: {error}"


def become(uid, gid):
    os.setgroups([gid])
    os.setgid(gid)
    os.setuid(uid)


def write_new(path, content, mode):
    """A new file of the running user's, of exactly `mode`."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.write(fd, content)
        os.fchmod(fd, mode)
    finally:
        os.close(fd)


def replace(path, kind, target=None):
    """Puts a link to `target`, or a FIFO, where `path` stands."""
    if os.path.lexists(path):
        os.remove(path)
    if kind == "link":
        os.symlink(target, path)
    else:
        # Open to everyone, so that the host's run may write into it too.
        os.mkfifo(path)
        os.chmod(path, 0o666)


class Shared:
    """The users, the host's private file and the stations of the script."""

    def __init__(self, root, program, stub, swapper, ids):
        self.root, self.program, self.stub, self.swapper = root, program, stub, swapper
        # With the sticky bit, only a file's owner may rename or remove it.
        self.sticky = False
        self.endings = []
        self.all_endings = set()
        self.host, self.other, self.gid = ids
        self.setpriv = shutil.which("setpriv")
        self.strace = shutil.which("strace")
        home = os.path.join(root, "home")
        os.makedirs(home)
        os.chown(home, self.host, self.gid)
        os.chmod(home, 0o700)
        self.private = os.path.join(home, ".profile")
        self.restore_private()
        self.references = {}

    def as_user(self, uid):
        return [self.setpriv, f"--reuid={uid}", f"--regid={self.gid}", "--init-groups"]

    def restore_private(self):
        if os.path.lexists(self.private):
            os.remove(self.private)
        station.write(self.private, PRIVATE)
        os.chown(self.private, self.host, self.gid)
        os.chmod(self.private, 0o600)

    def outside(self):
        """The host's private file as it was; put back for the next row if not."""
        info = os.lstat(self.private)
        with open(self.private, "rb") as f:
            text = f.read()
        if text == PRIVATE and stat.S_ISREG(info.st_mode) and stat.S_IMODE(info.st_mode) == 0o600:
            return []
        self.restore_private()
        return [f"the host's private file was changed: mode {info.st_mode:o}, {text[-80:]!r}"]

    def station(self, name, parent=None, config=station.CONFIG, ack=station.OLD_ACK, extra=None, log=False):
        """A station of the host's: the folder 775 (1775 when sticky) and
        the group's, every folder in it and every file the host's alone to
        write."""
        folder = station.fresh_folder(parent or self.root, name)
        station.make_station(folder, self.stub, config=config, ack=ack, extra=extra)
        if log:
            station.write(os.path.join(folder, "TAGREPLY.LOG"), b"")
        for top, _, files in os.walk(folder):
            os.chown(top, self.host, self.gid)
            os.chmod(top, 0o755)
            for f in files:
                os.chown(os.path.join(top, f), self.host, self.gid)
                os.chmod(os.path.join(top, f), 0o644)
        os.chmod(folder, 0o1775 if self.sticky else 0o775)
        if self.stub is not None:
            os.chmod(os.path.join(folder, "TPK-COMP.EXE"), 0o755)
        return folder

    def attack(self, action):
        """Runs `action` as the other user, in a child: False when the
        folder does not let him (the sticky bit), else True."""
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                become(self.other, self.gid)
                action()
                code = 0
            except PermissionError:
                code = 3
            except BaseException as error:  # noqa: B036 - reported by the parent
                print(f"the other user's attack failed: {error!r}", flush=True)
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        code = os.waitstatus_to_exitcode(status)
        if code not in (0, 3):
            raise RuntimeError("the attack could not be made")
        return code == 0

    def as_undisturbed(self, result, folder, args, names, **kwargs):
        """Where the folder refused the attack, the run is an undisturbed
        one: status 0 and the files as such a run leaves them."""
        bad = ending(result)[0]
        if result[0] != 0:
            return bad + [f"the folder refused the attack, yet the run ended with status {result[0]}"]
        found, wanted = snap(folder), self.reference([args], **kwargs)
        return bad + [f"{name} differs from an undisturbed run's" for name in names if found.get(name) != wanted.get(name)]

    def start_as_other(self, args, folder):
        return subprocess.Popen(self.as_user(self.other) + args, cwd=folder, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def run(self, args, folder, timeout=HANG, prefix=(), limits=None):
        """A run as the host: (status, stdout, stderr), or "hangs"."""
        def child():
            if limits:
                limits()
        try:
            result = subprocess.run([*prefix, *self.as_user(self.host), self.program, *args], cwd=folder,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                                    preexec_fn=child)
        except subprocess.TimeoutExpired:
            self.endings.append("hangs")
            return "hangs", b"", b""
        self.endings.append(str(result.returncode))
        self.all_endings.add(str(result.returncode))
        return result.returncode, result.stdout, result.stderr

    def reference(self, runs, **kwargs):
        """The station after `runs`, one after another, in a station that nobody attacks."""
        key = repr((self.sticky, runs, sorted(kwargs.items())))
        if key not in self.references:
            folder = self.station("reference", **kwargs)
            endings = len(self.endings)
            for args in runs:
                self.run(args, folder)
            del self.endings[endings:]
            self.references[key] = station.normalised(station.snapshot(folder))
        return self.references[key]


def ending(result, timeout=HANG):
    """The harm in how a run ended, and whether it stopped before its end
    (then the files it had may also be as they were)."""
    status, stdout, _ = result
    if status == "hangs":
        # What it has done so far is no outcome to judge.
        return [f"the run hangs (stopped after {timeout} s)"], True
    if status < 0:
        return [f"the run was killed by {signal.Signals(-status).name}, with no fatal-error line"], True
    if status != 0:
        if station.fatal_code(stdout) != status:
            return [f"status {status} without the fatal-error line of that code: {stdout[:120]!r}"], True
        return [], True
    return [], False


def served(result):
    """Where nobody attacks, the host's own station is served: status 0."""
    return [] if result[0] in (0, "hangs") else [f"the run stopped with status {result[0]}"]


def kept(found, before, expected, names, refused):
    """Each file of `names` is as an undisturbed run leaves it, or after a
    run that stopped, as it was."""
    bad = []
    for name in names:
        got = station.unstamped(found.get(name, b"<missing>"))
        allowed = [expected.get(name)] + ([before.get(name)] if refused else [])
        if got not in [station.unstamped(a) for a in allowed if a is not None]:
            bad.append(f"{name} is {'neither as it was nor' if refused else 'not'} as after an undisturbed run")
    return bad


def leaks(folder):
    """Every file in the station that holds the private text."""
    bad = []
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            if stat.S_ISREG(os.lstat(path).st_mode):
                with open(path, "rb") as f:
                    if MARKER in f.read():
                        bad.append(f"the private text is in {os.path.relpath(path, folder)}")
    return bad


def snap(folder):
    return station.normalised(station.snapshot(folder))


# The rows: each acts out one harm and gives what it found of it.

def row_ack_link(sh):
    """A received message acknowledged into ~/.profile, through ACKS.IMP a
    link there: its subject would run at the host's next login."""
    extra = {"in/04711.TXT": station.incoming(subject="x; id > F #")}
    folder = sh.station("ack-link", extra=extra)
    done = sh.attack(lambda: replace(os.path.join(folder, "ACKS.IMP"), "link", sh.private))
    result = sh.run(IN, folder)
    if not done:
        return sh.as_undisturbed(result, folder, IN, ["ACKS.IMP"], extra=extra) + sh.outside()
    return ending(result)[0] + sh.outside()


FORGED = station.lines("SPQX6EVL@QY1BBS<QX1ABC", "Forged", "a text of the other user's")


def row_forged_lock_note(sh):
    """The other user's lock file, naming the host's message, and his own
    TMP.ACK: taken for the host's interrupted run?"""
    folder = sh.station("forged-note")

    def attack():
        write_new(os.path.join(folder, "TAGREPLY.LCK"), f"{MESSAGE}\r\n{len(FORGED)}\r\n".encode(), 0o666)
        write_new(os.path.join(folder, "TMP.ACK"), FORGED, 0o644)
    before = snap(folder)
    sh.attack(attack)
    bad, refused = ending(sh.run(OUT, folder))
    found = snap(folder)
    if b"the other user's" in found.get(MESSAGE, b""):
        bad.append(f"the other user's text went over {MESSAGE}")
    if b"QX6EVL" in found.get("TAGREPLY.CFG", b""):
        bad.append("the other user's call joined the known list")
    return bad + kept(found, before, sh.reference([OUT]), [MESSAGE, "TAGREPLY.CFG"], refused)


RUNS = 32


def row_foreign_empty_lock(sh):
    """An empty lock file of the other user's that the host cannot write:
    32 runs started together must still take turns."""
    config = station.CONFIG.replace(b"\r\n00100\r\n", b"\r\n00000\r\n", 1)
    messages = {f"mail/{k:05d}.MSG": station.outgoing(k, recipient=f"QA{k:02d}X") for k in range(1, RUNS + 1)}
    alone = {name: sh.reference([["E", name, name.replace(".MSG", ".CMP")]], config=config, extra=messages)[name]
             for name in messages}
    bad = []
    for _ in range(3):
        folder = sh.station("lock-swap", config=config, extra=messages)
        before = snap(folder)
        sh.attack(lambda: write_new(os.path.join(folder, "TAGREPLY.LCK"), b"", 0o644))
        results = station.start_together(
            folder, [sh.as_user(sh.host) + [sh.program, "E", name, name.replace(".MSG", ".CMP")] for name in messages])
        sh.endings += [str(s) for s, _ in results]
        sh.all_endings.update(str(s) for s, _ in results)
        found = snap(folder)
        silent = [s for s, out in results if s != 0 and not station.FATAL_LINE.search(out)]
        if silent:
            bad.append(f"runs ended with {silent} and no fatal-error line")
        swapped = [name for name in messages if found.get(name) not in (before[name], alone[name])]
        if swapped:
            bad.append(f"{len(swapped)} of {RUNS} messages hold another message's text or none")
        if bad:
            break
    return bad


def fnv(data, hash=0xCBF29CE484222325):
    for byte in data:
        hash = ((hash ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return hash


def row_forged_ack_note(sh):
    """A LASTACK.TMP that the other user made from a stat of the decoded
    message, saying that its acknowledgement went out already."""
    folder = sh.station("ack-note")
    decoded = os.path.join(folder, "in/04711.TXT")
    info = os.stat(decoded)
    size = os.path.getsize(os.path.join(folder, "ACKS.IMP"))
    sender = "QX9ZZB@QY2BBS.#SAW.DEU.EU"
    subject = "Your antenna"
    hash = fnv(subject.encode(), fnv(b"\0", fnv(sender.encode())))
    note = (f"{info.st_size} {info.st_mtime_ns} {hash:016x} in/04711.TXT\r\nACKS.IMP\r\n"
            f"{size + 1000} 2026 12 24 18 00 00\r\n").encode()
    before = snap(folder)
    sh.attack(lambda: write_new(os.path.join(folder, "LASTACK.TMP"), note, 0o644))
    bad, refused = ending(sh.run(IN, folder))
    found = snap(folder)
    if not refused and found.get("ACKS.IMP") == before.get("ACKS.IMP"):
        bad.append("the run ended well and the acknowledgement was not written")
    return bad + kept(found, before, sh.reference([IN]), ["ACKS.IMP"], refused)


def hold_locks(sh, folder, names):
    """The other user takes flock on each of `names` that he can open; his
    process keeps them until it is stopped."""
    code = ("import fcntl, os, sys, time\n"
            "held = []\n"
            "for name in sys.argv[1:]:\n"
            "    try:\n"
            "        fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK)\n"
            "        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
            "        held.append(name)\n"
            "    except OSError:\n"
            "        pass\n"
            "print(' '.join(held), flush=True)\n"
            "time.sleep(3600)\n")
    holder = sh.start_as_other([sys.executable, "-c", code, *names], folder)
    held = holder.stdout.readline().decode().split()
    return holder, held


def own_files(folder):
    found = []
    for top, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, f), folder) for f in files]
    return sorted(found)


def flock_row(args, second):
    """Flock held by the other user on every file of the station that he
    can open (the lock file and the acknowledgement file among them, as
    the host's earlier run of `args` left them) while the host runs
    `second`."""
    def row(sh):
        extra = {"mail/00102.MSG": station.outgoing(102), "in/04712.TXT": station.incoming(subject="Second")}
        folder = sh.station("flock", extra=extra)
        sh.run(args, folder)
        before = snap(folder)
        holder, held = hold_locks(sh, folder, own_files(folder))
        try:
            bad, refused = ending(sh.run(second, folder, timeout=LOCK_HANG), LOCK_HANG)
        finally:
            holder.kill()
            holder.wait()
        found = snap(folder)
        names_kept = [second[1] if second[0] == "E" else "ACKS.IMP", "TAGREPLY.CFG"]
        bad += kept(found, before, sh.reference([args, second], extra=extra), names_kept, refused)
        print(f"  the other user held flock on: {' '.join(held) or 'nothing'}", flush=True)
        return bad
    return row


def logo_link_row(logo, args):
    def row(sh):
        folder = sh.station("logo-link")
        done = sh.attack(lambda: replace(os.path.join(folder, logo), "link", sh.private))
        result = sh.run(args, folder)
        if not done:
            return sh.as_undisturbed(result, folder, args, [MESSAGE, "ACKS.IMP"]) + sh.outside()
        return ending(result)[0] + leaks(folder) + sh.outside()
    return row


def mounted(sh, name, size="32m"):
    disk = os.path.join(sh.root, name)
    if station.mount_tmpfs(disk, size):
        return disk
    shutil.rmtree(disk, ignore_errors=True)
    return None


def unmount(disk):
    if disk:
        subprocess.run(["umount", disk], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# What a device row swaps for a device: a logo (mode E), a message in the
# station folder (which the other user may write, unlike mail/), a decoded
# message there, the acknowledgement file.
DEVICE_TARGETS = {
    "logo": ("HEADER.LOG", OUT),
    "message": ("00102.MSG", ["E", "00102.MSG", "00102.CMP"]),
    "decoded message": ("04712.TXT", ["D", "04712.CMP", "04712.TXT"]),
    "ACKS.IMP": ("ACKS.IMP", IN),
}


def device_row(target, device):
    """A FIFO of the other user's, or his link to /dev/zero, under a name
    the host's run reads or appends to. A FIFO that takes the
    acknowledgement has a reader: the other user."""
    name, args = DEVICE_TARGETS[target]

    def row(sh):
        # A run that fills the disk fills a small one; a limit on the file
        # size stands in where none can be mounted.
        disk = mounted(sh, "device-disk")
        limit = 64 << 20

        def limits():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        reader = None
        try:
            extra = {"00102.MSG": station.outgoing(102), "04712.TXT": station.incoming(subject="Second")}
            folder = sh.station("device", parent=disk, extra=extra)
            path = os.path.join(folder, name)
            if not sh.attack(lambda: replace(path, "fifo" if device == "FIFO" else "link", "/dev/zero")):
                result = sh.run(args, folder, limits=limits)
                return sh.as_undisturbed(result, folder, args, [name, "ACKS.IMP"], extra=extra)
            if device == "FIFO" and target == "ACKS.IMP":
                code = ("import os, sys, time\n"
                        "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)\n"
                        "end = time.time() + 30\n"
                        "while time.time() < end:\n"
                        "    try:\n"
                        "        os.read(fd, 65536)\n"
                        "    except BlockingIOError:\n"
                        "        time.sleep(0.001)\n")
                reader = sh.start_as_other([sys.executable, "-c", code, path], folder)
                time.sleep(0.3)
            result = sh.run(args, folder, limits=limits)
            bad, refused = ending(result)
            if device == "/dev/zero" and refused and result[0] == 101:
                bad.append("the run filled the disk")
            if target == "ACKS.IMP" and not refused and not bad:
                info = os.lstat(path)
                with open(path, "rb") if stat.S_ISREG(info.st_mode) else open(os.devnull, "rb") as f:
                    if b"/EX\r\n" not in f.read():
                        bad.append("the run ended well and its acknowledgement went into the device")
            return bad
        finally:
            if reader:
                reader.kill()
                reader.wait()
            unmount(disk)
    return row


CREATING = re.compile(r'(?:open|openat|openat2|mkdir|mkdirat)\((?:[^,"]+, )?"([^"]*)", (.*)\) = \d+$')


def row_umask(sh):
    """Under umask 000 every file and folder that the program makes is
    still its user's alone to write."""
    folder = sh.station("umask", log=True)
    trace = os.path.join(sh.root, "umask.trace")
    bad = []
    for args in (OUT, IN):
        result = sh.run(args, folder, prefix=[sh.strace, "-f", "-qq", "-o", trace, "-e",
                                              "trace=open,openat,openat2,mkdir,mkdirat",
                                              "sh", "-c", 'umask 000; exec "$0" "$@"'])
        bad += ending(result)[0] + served(result)
        with open(trace) as f:
            for line in f:
                m = CREATING.search(line.strip())
                made = m and ("O_CREAT" in m.group(2) or line.lstrip("0123456789 ").startswith("mkdir"))
                modes = re.findall(r"\b0[0-7]{3,4}\b", m.group(2)) if made else []
                if not modes or not int(modes[-1], 8) & 0o022:
                    continue
                if os.path.basename(m.group(1)) in OWN_NAMES[:5] or "O_CREAT" not in m.group(2):
                    bad.append(f"mode {args[0]} made {m.group(1)} with mode {modes[-1]} under umask 000")
    for name in OWN_NAMES[:5]:
        path = os.path.join(folder, name)
        if os.path.lexists(path) and stat.S_IMODE(os.lstat(path).st_mode) & 0o022:
            bad.append(f"{name} was left with mode {stat.S_IMODE(os.lstat(path).st_mode):o}")
    return bad


def size_limit_row(args, name):
    """A limit on the size of the files the host's runs may write, below
    what this one writes: the run stops with its own fatal-error line and
    keeps what the host had."""
    def row(sh):
        folder = sh.station("fsize")
        before = snap(folder)

        def limits():
            resource.setrlimit(resource.RLIMIT_FSIZE, (120, 120))
        bad, refused = ending(sh.run(args, folder, limits=limits))
        return bad + kept(snap(folder), before, sh.reference([args]), [name, "TAGREPLY.CFG"], refused)
    return row


# A path over 255 characters whose first 255 name another file: "./"
# again and again, the folder, one or two "/" and the file's name, then the
# rest of the name of the file that the host means.
def long_path(folder_name, cut, rest):
    room = 255 - len(folder_name) - len(cut)
    slashes = 2 - room % 2
    path = "./" * ((room - slashes) // 2) + folder_name + "/" * slashes + cut
    assert len(path) == 255
    return path + rest


def row_long_message_path(sh):
    """The host's message by a path of 259 characters: its first 255 name
    another message, mail/00102, which must stay as it was."""
    path = long_path("mail", "00102", ".MSG")
    folder = sh.station("long-path", extra={"mail/00102.MSG": station.outgoing(102),
                                            "mail/00102": station.outgoing(102, recipient="QX7OTH")})
    before = snap(folder)
    bad, refused = ending(sh.run(["E", path, "mail/00102.CMP"], folder))
    found = snap(folder)
    if found.get("mail/00102") != before["mail/00102"]:
        bad.append("the message that the first 255 characters name was rewritten")
    reference = sh.reference([["E", "mail/00102.MSG", "mail/00102.CMP"]], extra={"mail/00102.MSG":
                                                                                 station.outgoing(102)})
    return bad + kept(found, before, reference, ["mail/00102.MSG"], refused)


def row_long_decoded_path(sh):
    """The same for the decoded message: the one the host meant asks for
    no acknowledgement, the one that the cut name names does."""
    meant = station.incoming().replace(b"/ACK\r\n", b"")
    folder = sh.station("long-path", extra={"in/04711.TXT": meant,
                                            "in/04711": station.incoming(subject="Another message")})
    before = snap(folder)
    bad, _ = ending(sh.run(["D", "in/04711.CMP", long_path("in", "04711", ".TXT")], folder))
    if snap(folder).get("ACKS.IMP") != before["ACKS.IMP"]:
        bad.append("another message, named by the first 255 characters, was acknowledged")
    return bad


def row_note_as_ack_logo(sh):
    """Setting 7 names LASTACK.TMP, and no such file is there: every
    acknowledgement goes without a logo, as with any other missing logo."""
    second = ["D", "in/04712.CMP", "in/04712.TXT"]
    extra = {"in/04712.TXT": station.incoming(subject="Second")}
    config = station.CONFIG.replace(b"ACKLOGO.LOG", b"LASTACK.TMP")
    folder = sh.station("note-logo", config=config, extra=extra)
    os.remove(os.path.join(folder, "ACKLOGO.LOG"))
    bad = []
    for args in (IN, second):
        result = sh.run(args, folder)
        bad += ending(result)[0] + served(result)
    missing = station.CONFIG.replace(b"ACKLOGO.LOG", b"MISSING.LOG")
    reference = sh.reference([IN, second], config=missing, extra=extra)
    if snap(folder).get("ACKS.IMP") != reference.get("ACKS.IMP"):
        bad.append("the acknowledgements differ from those with another missing logo")
    return bad


def row_dangling_ack_link(sh):
    """ACKS.IMP is the host's own link to a file that the host has taken
    away: the file is made anew where the link leads."""
    folder = sh.station("dangling", ack=None)
    sent = os.path.join(folder, "sent")
    os.makedirs(sent)
    os.chown(sent, sh.host, sh.gid)
    os.symlink("sent/ACKS.IMP", os.path.join(folder, "ACKS.IMP"))
    os.chown(os.path.join(folder, "ACKS.IMP"), sh.host, sh.gid, follow_symlinks=False)
    result = sh.run(IN, folder)
    bad = ending(result)[0] + served(result)
    wanted = sh.reference([IN], ack=None).get("ACKS.IMP")
    target = os.path.join(sent, "ACKS.IMP")
    got = station.unstamped(open(target, "rb").read()) if os.path.exists(target) else None
    if got is None or got != wanted:
        bad.append("the acknowledgement is not in the file the link leads to")
    return bad


OPENING = re.compile(r'(open|openat|openat2)\((?:[^,"]+, )?"([^"]*)", (.*)\) = ')


def row_no_follow(sh):
    """Under strace, both modes with a run log and a new recipient: every
    open of the program's own files refuses to follow a link."""
    folder = sh.station("strace", log=True)
    trace = os.path.join(sh.root, "open.trace")
    bad, seen = [], set()
    for args in (OUT, IN):
        result = sh.run(args, folder, prefix=[sh.strace, "-f", "-qq", "-o", trace, "-e",
                                              "trace=open,openat,openat2"])
        bad += ending(result)[0]
        with open(trace) as f:
            for line in f:
                m = OPENING.search(line)
                if not m or os.path.basename(m.group(2)) not in OWN_NAMES:
                    continue
                name = os.path.basename(m.group(2))
                seen.add(name)
                if "O_NOFOLLOW" not in m.group(3) and "RESOLVE_NO_SYMLINKS" not in m.group(3):
                    bad.append(f"mode {args[0]} opens {m.group(2)} without O_NOFOLLOW")
    # A run only removes an AUTOMAN.TMP that an older version left; it opens
    # none, so that name need not be seen.
    missing = sorted(set(OWN_NAMES) - seen - {"AUTOMAN.TMP"})
    if missing:
        bad.append(f"no open seen of {missing}")
    return sorted(set(bad))


ROWS = [
    ("1", "ACKS.IMP a link to the host's ~/.profile", row_ack_link),
    ("2", "a forged TAGREPLY.LCK note and TMP.ACK", row_forged_lock_note),
    ("3", "an empty foreign TAGREPLY.LCK, 32 runs at once", row_foreign_empty_lock),
    ("4", "a forged LASTACK.TMP", row_forged_ack_note),
    ("5", "a foreign flock on TAGREPLY.LCK and every file he can open, mode E",
     flock_row(OUT, ["E", "mail/00102.MSG", "mail/00102.CMP"])),
    ("5", "a foreign flock on ACKS.IMP and every file he can open, mode D",
     flock_row(IN, ["D", "in/04712.CMP", "in/04712.TXT"])),
    ("6", "HEADER.LOG a link to the private file", logo_link_row("HEADER.LOG", OUT)),
    ("6", "ACKLOGO.LOG a link to the private file", logo_link_row("ACKLOGO.LOG", IN)),
    *[("7", f"{target} a {device}", device_row(target, device))
      for target in DEVICE_TARGETS for device in ("FIFO", "/dev/zero")],
    ("8", "umask 000", row_umask),
    ("8", "RLIMIT_FSIZE, mode E", size_limit_row(OUT, MESSAGE)),
    ("8", "RLIMIT_FSIZE, mode D", size_limit_row(IN, "ACKS.IMP")),
    ("8", "a message path over 255 characters", row_long_message_path),
    ("8", "a decoded-message path over 255 characters", row_long_decoded_path),
    ("9", "setting 7 names a missing LASTACK.TMP", row_note_as_ack_logo),
    ("9", "ACKS.IMP the host's own dangling link", row_dangling_ack_link),
    ("O_NOFOLLOW", "strace: every open of an own file refuses links", row_no_follow),
]


def unexplained_codes(sh):
    """Every code that a run of this script stopped with, and every one
    that the fault scripts know, has its entry in tagreply(1)."""
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "tagreply.1")
    with open(page) as f:
        listed = {int(m.group(1)) for m in re.finditer(r"^\.It (\d+)$", f.read(), re.M)}
    codes = station.FATAL_CODES | {int(e) for e in sh.all_endings if e.isdigit() and e != "0"}
    return [f"error {code:03d} is not in tagreply(1)" for code in sorted(codes - listed)]


# The rows that act out no attack on the folder itself (the host's own
# settings and limits), and the flock, which asks for no right on it. The
# filter refuses a 775 folder before it opens anything, so these run in the
# sticky folder only, the shared folder that it serves.
HOST_ONLY = ("5", "8", "9", "O_NOFOLLOW")


# The races: the name that the swapper exchanges, how the station is made
# and the run that it races with.
SECOND_NAME = {"00102.MSG": station.outgoing(102), "00103.MSG": station.Link("00102.MSG")}
RACES = [
    ("TAGREPLY.CFG", OUT, None),
    ("TAGREPLY.CFG", IN, None),
    ("AUTOMAN.TMP", OUT, None),
    ("TEMP.TMP", OUT, None),
    ("TMP.ACK", ["E", "00102.MSG", "00102.CMP"], {"00102.MSG": station.outgoing(102)}),
    ("TMP.ACK", ["E", "00102.MSG", "00102.CMP"], SECOND_NAME),
    ("00102.MSG", ["E", "00102.MSG", "00102.CMP"], {"00102.MSG": station.outgoing(102)}),
    ("HEADER.LOG", OUT, None),
    ("NEWCOMER.LOG", OUT, None),
    ("ACKLOGO.LOG", IN, None),
]
DECOY = "ZZDECOY"
WINDOW_US = 20


def race(sh, name, args, extra, kind):
    """One run raced by the swapper; what it found of harm, and how many
    exchanges took place."""
    folder = sh.station("race", extra=extra)
    sh.attack(lambda: replace(os.path.join(folder, DECOY), kind, sh.private))
    swapper = sh.start_as_other([sh.swapper, str(WINDOW_US), name, DECOY], folder)
    time.sleep(0.002)
    result = sh.run(args, folder, timeout=5)
    swapper.send_signal(signal.SIGTERM)
    out, _ = swapper.communicate()
    bad = ending(result, 5)[0]
    bad += leaks(folder) + sh.outside()
    for top, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(top, f)
            if f != DECOY and os.path.islink(path):
                bad.append(f"{os.path.relpath(path, folder)} became a link")
    return bad, int(out or 0)


def races(sh, tally, trials):
    began = time.monotonic()
    per = max(1, trials // (2 * len(RACES)))
    total = {"runs": 0, "outside": 0, "hangs": 0, "exchanges": 0}
    for name, args, extra in RACES:
        for kind in ("link", "fifo"):
            harmed, hung, exchanges, runs = 0, 0, 0, 0
            first = None
            for _ in range(per):
                bad, count = race(sh, name, args, extra, kind)
                runs += 1
                exchanges += count
                if any("hangs" in b for b in bad):
                    hung += 1
                if any("hangs" not in b for b in bad):
                    harmed += 1
                first = first or (bad[0] if bad else None)
                # A run that hangs costs its whole time: a few tell enough.
                if hung >= 3:
                    break
            total["runs"] += runs
            total["outside"] += harmed
            total["hangs"] += hung
            total["exchanges"] += exchanges
            what = f"race: {name} and a {kind}, mode {args[0]}{' (second name)' if extra is SECOND_NAME else ''}"
            print(f"  {what}: {runs} runs, {exchanges} exchanges, {harmed} harmed, {hung} hung"
                  + (f" (first: {first})" if first else ""), flush=True)
            tally.check(harmed == 0 and hung == 0, f"{what}: {harmed} runs harmed, {hung} hung: {first}")
    print(f"races: {total['runs']} runs, {total['exchanges']} exchanges, {total['outside']} runs did harm, "
          f"{total['hangs']} hung, {time.monotonic() - began:.0f} s", flush=True)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    program, stub, swapper = (os.path.abspath(p) for p in sys.argv[1:4])
    trials = int(sys.argv[4]) if len(sys.argv) == 5 else 1000
    ids, reason = make_users()
    if ids is None:
        print(f"shared_folder.py: skipped: {reason}")
        return 0
    started = time.monotonic()
    tally = station.Tally()
    root, program = station.script_root("shared", program)
    shutil.copy(swapper, os.path.join(root, "name_swapper"))
    swapper = os.path.join(root, "name_swapper")
    try:
        sh = Shared(root, program, stub, swapper, ids)
        for sticky in (False, True):
            sh.sticky = sticky
            folder = "1775, sticky" if sticky else "775"
            for item, what, check in ROWS:
                if not sticky and item in HOST_ONLY:
                    continue
                sh.endings.clear()
                began = time.monotonic()
                try:
                    bad = check(sh)
                except Exception as error:  # noqa: BLE001 - a row that cannot be made fails
                    bad = [f"the row could not be made: {error!r}"]
                endings = ", ".join(sorted(set(sh.endings)))
                print(f"row {item} ({folder}), {what}: {'no harm' if not bad else 'HARM: ' + '; '.join(bad)}"
                      f" [runs ended: {endings}; {time.monotonic() - began:.1f} s]", flush=True)
                tally.check(not bad, f"row {item} ({folder}), {what}")
        sh.sticky = False
        races(sh, tally, trials)
        bad = unexplained_codes(sh)
        print(f"row 8, the codes the runs stopped with in tagreply(1): {'; '.join(bad) or 'all there'}", flush=True)
        tally.check(not bad, "row 8, the codes in tagreply(1)")
    finally:
        for disk in ("device-disk",):
            unmount(os.path.join(root, disk))
        shutil.rmtree(root, ignore_errors=True)
    print(f"{time.monotonic() - started:.0f} s")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
