#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""powercut.py - every state a power cut can leave a run in, on the strictest disk.

usage: powercut.py TAGREPLY STUB_COMPRESSOR

Each scenario runs once under strace, which records the filter's file
calls with every byte they write. The calls are then replayed on a model
of a disk behind a page cache that keeps only what POSIX promises:

- a file's data reaches the disk at its fsync; until then each page
  (4096 bytes) written since the last one may be on the disk in its old or
  its new form, and the file's size may be the old or the new one;
- a name that is created, replaced or removed reaches the disk at the
  fsync of its folder; until then any first few of the folder's changes
  since its last fsync may be on the disk, in the order they were made.
  A rename from one folder into another is two changes, one in each
  folder: either may reach the disk without the other, so a file may end
  up under both names, or under neither.

After every call that changes something, every combination of these
choices (or, where there are too many, a seeded sample of them) is one
state the power cut can leave. Each state is checked against the station's
guarantees: the configuration is the old or the new one; the message is
the original, or its whole new text, or its whole new text stands in
TMP.ACK; the acknowledgement file holds its old content and zero or one
whole acknowledgement. The host's retry is then run on the state, and
must leave exactly what one undisturbed run leaves (in mode "D" the
decoded message keeps its time of change, as it does on the disk).

One kind of state is counted apart: a file whose new size reached the disk
before the data inside it. File systems that write data before the size
(ext4 in its default mode, XFS, btrfs, ZFS) never show it; others may, and
no fsync of the program can prevent it for a run cut before its fsync. In
such a state an acknowledgement can be torn. This is the known limit; it
is reported, not failed, for the acknowledgement file alone, and the
retry must mend it: one whole acknowledgement, as after one run.

In mode "D" the run is also killed after every call that changes
something: the host's retry then starts from the page cache as the killed
run left it, its calls are replayed on the same model, and every state a
power cut can leave once the retry has ended with status 0 must hold the
one acknowledgement (a retry that finds it there must bring it to the
disk, as the killed run may not have).

Names that lead to one file (a station's second name for a message, or
both names of a rename between folders) are one file in the states and in
the station the retry runs on.

First the replay's end state is compared with what the real run left, so
that the model is known to follow the calls.
"""

import copy

import itertools
import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

PAGE = 4096
MOST_STATES_PER_POINT = 256
TRACED = ("openat,open,creat,read,pread64,write,writev,pwrite64,lseek,close,ftruncate,fsync,fdatasync,rename,renameat,"
          "renameat2,unlink,unlinkat,copy_file_range,sendfile,dup,dup2,dup3")
# Written by the compressor, which is the host's program and is not traced.
UNTRACED = {"COMPRESSOR.LOG", "TPK-COMP.EXE"}
LOCK = "TAGREPLY.LCK"

LINE = re.compile(r"^([a-z0-9_]+)\((.*)\)\s+= (-?\d+)")
STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def long_outgoing(number, recipient="QX5NEW", lines=160):
    body = [f"line {k:04d} of a long message, well over one page of the disk in all" for k in range(lines)]
    return station.lines(f"SP{recipient}@QY7KMD.ITA.EU<QX1ABC", f"Long message {number}", "Hello,", *body, "73")


# An acknowledgement file whose next acknowledgement crosses a page boundary.
FULL_ACK = station.OLD_ACK * 26

# The whole new text of message 102, as its interrupted run left it.
OTHER_NEW_TEXT = station.outgoing(102) + b"\r\n/ACK\r\n"
# Scenarios after whose power cuts the host runs another message first: its
# command, its message, and what of this run's text must never reach it.
OTHER_RUN_NEXT = {
    "outgoing-after-another-messages-note": (["E", "mail/00102.MSG", "mail/00102.CMP"], "mail/00102.MSG",
                                             b"Message 101"),
}

SCENARIOS = [
    # name, arguments, the message the run may change, station extras (None: no acknowledgement file)
    # A message in mail/ takes its new text by a rename from the station
    # folder: two folders change.
    ("outgoing-long-message-new-recipient", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": long_outgoing(101)}),
    ("outgoing-known-recipient", ["E", "mail/00102.MSG", "mail/00102.CMP"], "mail/00102.MSG",
     {"mail/00102.MSG": station.outgoing(102, recipient="QX2DEF")}),
    # Longer than the buffers: the new text goes out in writes of two
    # pieces each (writev), 64 KiB at a time.
    ("outgoing-longer-than-the-buffers", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": long_outgoing(101, lines=2200)}),
    # Without a header logo the new text starts with the old one.
    ("outgoing-long-message-no-header-logo", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": long_outgoing(101), "TAGREPLY.CFG": station.CONFIG.replace(b"HEADER.LOG", b"NOLOGO")}),
    # A message with a second name is copied over, not renamed.
    ("outgoing-message-with-a-second-name", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": long_outgoing(101), "archive/00101.MSG": station.Link("mail/00101.MSG")}),
    # A rename within the station folder changes that folder alone.
    ("outgoing-message-in-station-folder", ["E", "00101.MSG", "00101.CMP"], "00101.MSG",
     {"00101.MSG": long_outgoing(101)}),
    ("outgoing-in-station-folder-no-header-logo", ["E", "00101.MSG", "00101.CMP"], "00101.MSG",
     {"00101.MSG": long_outgoing(101), "TAGREPLY.CFG": station.CONFIG.replace(b"HEADER.LOG", b"NOLOGO")}),
    # Another message's interrupted run left its note and its new text: this
    # run clears that note for good before it builds its own text in TMP.ACK,
    # or a power cut could leave the note naming the other message over this
    # one's text.
    ("outgoing-after-another-messages-note", ["E", "mail/00101.MSG", "mail/00101.CMP"], "mail/00101.MSG",
     {"mail/00101.MSG": long_outgoing(101), "mail/00102.MSG": station.outgoing(102),
      "TMP.ACK": OTHER_NEW_TEXT, "TAGREPLY.LCK": b"mail/00102.MSG\r\n%d\r\n" % len(OTHER_NEW_TEXT)}),
    ("incoming-ack-crosses-a-page", ["D", "in/04711.CMP", "in/04711.TXT"], None, {"ACKS.IMP": FULL_ACK}),
    ("incoming-new-ack-file", ["D", "in/04711.CMP", "in/04711.TXT"], None, None),
    # The note of an earlier acknowledgement, longer than the new one, is overwritten.
    ("incoming-after-another-message", ["D", "in/04711.CMP", "in/04711.TXT"], None,
     {"LASTACK.TMP": b"4242 1766599200123456789 0123456789abcdef in/an-earlier-message-with-a-longer-name.TXT\r\n"
                     b"ACKS.IMP\r\n17\r\n"}),
]
DECODED = "in/04711.TXT"


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


def folder_of(name):
    return os.path.dirname(name) or "."


def clean(name):
    return os.path.normpath(name)


class Disk:
    """The page cache over the disk, as the replay leaves it after each call."""

    def __init__(self, files, folders, links):
        self.data = {}     # inode: current bytes
        self.durable = {}  # inode: bytes on the disk
        self.dirty = {}    # inode: pages changed since its last fsync
        self.names = {}    # name: inode, as the program sees them
        self.saved = {f: {} for f in folders}    # folder: {name: inode} on the disk
        self.pending = {f: [] for f in folders}  # folder: name changes since its last fsync
        self.fds = {}
        self.next = 0
        for name, content in files.items():
            if links.get(name, name) in self.names:
                inode = self.names[links[name]]
            else:
                inode = self.new_inode(content)
                self.durable[inode] = content
            self.names[name] = inode
            self.saved[folder_of(name)][name] = inode

    def new_inode(self, content=b""):
        self.next += 1
        self.data[self.next] = bytearray(content)
        self.durable[self.next] = b""
        self.dirty[self.next] = set()
        return self.next

    def touch(self, inode, start, end):
        self.dirty[inode].update(range(start // PAGE, max(start, end - 1) // PAGE + 1))

    def store(self, inode, at, data):
        content = self.data[inode]
        if len(content) < at:
            self.touch(inode, len(content), at)
            content.extend(b"\0" * (at - len(content)))
        content[at:at + len(data)] = data
        self.touch(inode, at, at + len(data))

    def resize(self, inode, size):
        content = self.data[inode]
        if size < len(content):
            # A cut writes no data beyond the new end; only the page it
            # ends in is written again, with zeros behind the end.
            if size % PAGE:
                self.touch(inode, size, size + 1)
            del content[size:]
        else:
            self.touch(inode, len(content), size)
            content.extend(b"\0" * (size - len(content)))

    def name_change(self, name, change):
        self.pending.setdefault(folder_of(name), []).append(change)

    def apply(self, call, args, result):
        """One traced call that succeeded; true when it changed anything."""
        if call in ("openat", "open", "creat"):
            names = [unhex(s).decode("latin-1") for s in STRING.findall(args)]
            if not names:
                return False
            name = clean(names[0])
            if name.startswith("/") or name.startswith(".."):
                return False
            if "O_DIRECTORY" in args or name in self.saved:
                self.fds[result] = {"folder": name}
                return False
            changed = False
            if name not in self.names:
                if "O_CREAT" not in args and call != "creat":
                    return False
                inode = self.new_inode()
                self.names[name] = inode
                self.name_change(name, ("put", name, inode))
                changed = True
            inode = self.names[name]
            if "O_TRUNC" in args and self.data[inode]:
                self.resize(inode, 0)
                changed = True
            self.fds[result] = {"inode": inode, "at": 0, "append": "O_APPEND" in args}
            return changed
        fd = int(args.split(",", 1)[0]) if args[:1].isdigit() else None
        handle = self.fds.get(fd)
        if call == "close":
            self.fds.pop(fd, None)
            return False
        if call in ("rename", "renameat", "renameat2", "unlink", "unlinkat"):
            names = [clean(unhex(s).decode("latin-1")) for s in STRING.findall(args)]
            if call.startswith("unlink"):
                self.names.pop(names[0], None)
                self.name_change(names[0], ("drop", names[0]))
            elif folder_of(names[0]) == folder_of(names[1]):
                self.names[names[1]] = self.names.pop(names[0])
                self.name_change(names[1], ("move", names[0], names[1]))
            else:
                inode = self.names[names[1]] = self.names.pop(names[0])
                self.name_change(names[0], ("drop", names[0]))
                self.name_change(names[1], ("put", names[1], inode))
            return True
        if handle is None:
            return False
        if call in ("fsync", "fdatasync"):
            if "folder" in handle:
                folder = handle["folder"]
                self.saved[folder] = self.on_disk_names(folder, len(self.pending.get(folder, [])))
                self.pending[folder] = []
            else:
                inode = handle["inode"]
                self.durable[inode] = bytes(self.data[inode])
                self.dirty[inode] = set()
            return True
        if "folder" in handle:
            return False
        inode = handle["inode"]
        if call == "read":
            handle["at"] += result
        elif call == "lseek":
            handle["at"] = result
        elif call in ("write", "writev", "pwrite64"):
            # A writev's pieces go out one behind the other.
            pieces = STRING.findall(args) if call == "writev" else [STRING.search(args).group(1)]
            data = b"".join(unhex(piece) for piece in pieces)[:result]
            if call == "pwrite64":
                self.store(inode, int(args.rsplit(",", 1)[1]), data)
                return True
            at = len(self.data[inode]) if handle["append"] else handle["at"]
            self.store(inode, at, data)
            handle["at"] = at + len(data)
            return True
        elif call in ("copy_file_range", "sendfile"):
            # copy_file_range(in, NULL, out, NULL, ...) and sendfile(out, in, NULL, ...)
            other = self.fds.get(int(args.split(",")[2 if call == "copy_file_range" else 1]))
            source, target = (handle, other) if call == "copy_file_range" else (other, handle)
            data = bytes(self.data[source["inode"]][source["at"]:source["at"] + result])
            source["at"] += result
            at = len(self.data[target["inode"]]) if target["append"] else target["at"]
            self.store(target["inode"], at, data)
            target["at"] = at + len(data)
            return result > 0
        elif call == "ftruncate":
            self.resize(inode, int(args.rsplit(",", 1)[1]))
            return True
        return False

    def on_disk_names(self, folder, count):
        """The folder's names on the disk with its first `count` pending changes made."""
        names = dict(self.saved.get(folder, {}))
        for change in self.pending.get(folder, [])[:count]:
            if change[0] == "put":
                names[change[1]] = change[2]
            elif change[0] == "drop":
                names.pop(change[1], None)
            elif change[1] in names:
                names[change[2]] = names.pop(change[1])
        return names

    def current(self):
        return {name: bytes(self.data[inode]) for name, inode in self.names.items()}

    def crash_states(self, rng):
        """The states a power cut now can leave: (files by name, whether the
        state needs a size that reached the disk before its data, the names
        that lead to one file)."""
        changing = sorted(f for f, p in self.pending.items() if p)
        states = []
        for counts in itertools.product(*[range(len(self.pending[f]) + 1) for f in changing]):
            names = {}
            for folder in self.saved:
                names.update(self.on_disk_names(folder, dict(zip(changing, counts)).get(folder, 0)))
            states += self.content_states(names, rng)
        if len(states) > MOST_STATES_PER_POINT:
            states = rng.sample(states, MOST_STATES_PER_POINT)
        return states

    def content_states(self, names, rng):
        inodes = sorted(set(names.values()))
        per_inode = [self.inode_states(inode, rng) for inode in inodes]
        total = 1
        for choices in per_inode:
            total *= len(choices)
        if total <= MOST_STATES_PER_POINT:
            picks = itertools.product(*per_inode)
        else:
            picks = [tuple(c[0] for c in per_inode), tuple(c[-1] for c in per_inode)]
            picks += [tuple(rng.choice(c) for c in per_inode) for _ in range(MOST_STATES_PER_POINT)]
        shared = tuple(tuple(sorted(n for n, i in names.items() if i == inode)) for inode in inodes)
        shared = tuple(group for group in shared if len(group) > 1)
        states = []
        for picked in picks:
            by_inode = dict(zip(inodes, picked))
            files = {name: by_inode[inode][0] for name, inode in names.items()}
            states.append((files, any(early for _, early in picked), shared))
        return states

    def inode_states(self, inode, rng):
        """(content, early) for each way the file's pages and size can be on the disk."""
        old, new = self.durable[inode], bytes(self.data[inode])
        sizes = sorted({len(old), len(new)})
        pages = sorted(p for p in self.dirty[inode] if p * PAGE < max(sizes))
        if len(pages) <= 6:
            combos = list(itertools.product((False, True), repeat=len(pages)))
        else:
            combos = [(False,) * len(pages), (True,) * len(pages)]
            combos += [tuple(rng.random() < 0.5 for _ in pages) for _ in range(62)]
        choices = []
        for size in sizes:
            for taken in combos:
                fresh = {p for p, t in zip(pages, taken) if t}
                out = bytearray(size)
                for page in range((size + PAGE - 1) // PAGE):
                    chunk = (new if page in fresh else old)[page * PAGE:min(size, page * PAGE + PAGE)]
                    out[page * PAGE:page * PAGE + len(chunk)] = chunk
                early = size > len(old) and any(
                    p not in fresh for p in pages if p * PAGE + PAGE > len(old) and p * PAGE < size)
                choices.append((bytes(out), early))
        return choices


def build(folder, stub, extra):
    no_ack = extra is None
    station.make_station(folder, stub, ack=None if no_ack else station.OLD_ACK, extra=extra or {})


def record(strace, program, args, folder):
    trace = os.path.join(folder, "..", "trace.txt")
    subprocess.run([strace, "-qq", "-xx", "-s", "100000000", "-o", trace, "-e", f"trace={TRACED}", "-e",
                    "signal=none", program, *args], cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=60)
    calls = []
    with open(trace, encoding="latin-1") as f:
        for line in f:
            m = LINE.match(line)
            if m and int(m.group(3)) >= 0:
                calls.append((m.group(1), m.group(2), int(m.group(3))))
    os.remove(trace)
    return calls


def every_file(folder):
    """The station's files by name, its folders, and for each name that
    leads to the same file as an earlier one, that earlier name."""
    found, folders, links, first = {}, {"."}, {}, {}
    for top, dirs, names in os.walk(folder):
        for d in dirs:
            folders.add(os.path.relpath(os.path.join(top, d), folder))
        for name in sorted(names):
            rel = os.path.relpath(os.path.join(top, name), folder)
            if rel not in UNTRACED:
                with open(os.path.join(top, name), "rb") as f:
                    found[rel] = f.read()
                    identity = os.fstat(f.fileno()).st_ino
                links[rel] = first.setdefault(identity, rel)
    return found, folders, {n: f for n, f in links.items() if n != f}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(p) for p in sys.argv[1:3])
    strace = shutil.which("strace")
    if not strace:
        sys.exit("powercut.py: strace is needed")
    tally = station.Tally()
    root = station.temp_root("powercut")
    try:
        for scenario in SCENARIOS:
            explore(tally, strace, program, stub, root, *scenario)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


def explore(tally, strace, program, stub, root, name, args, message, extra):
    folder = station.fresh_folder(root, "recorded")
    build(folder, stub, extra)
    start, folders, links = every_file(folder)
    before = {n: c for n, c in start.items() if n != LOCK}
    decoded_time = os.stat(os.path.join(folder, DECODED)).st_mtime_ns
    calls = record(strace, program, args, folder)
    end, _, _ = every_file(folder)
    after = {n: c for n, c in end.items() if n != LOCK}
    disk = Disk(start, folders, links)
    rng = random.Random(1995)
    seen, points, states, limit, retried = {}, 0, 0, 0, 0
    outcome = station.Outcome(before, after, message=message)
    kills = 0
    for call, call_args, result in calls:
        if not disk.apply(call, call_args, result):
            continue
        points += 1
        if args[0] == "D":
            kills += 1
            check_retry_after_kill(tally, strace, program, stub, root, args, disk, after, decoded_time,
                                   f"{name}: killed after {call} (point {points})")
        for files, early, shared in disk.crash_states(rng):
            states += 1
            key = (tuple(sorted(files.items())), early, shared)
            if key in seen:
                continue
            seen[key] = True
            found = {n: c for n, c in files.items() if n != LOCK}
            problems = outcome.problems(None, b"", found, killed=True)
            where = f"{name}: power cut after {call} (point {points})"
            if problems and early and all("ACKS.IMP" in p for p in problems):
                limit += 1
            elif not tally.check(not problems, f"{where}: " + "; ".join(problems)):
                continue
            retried += 1
            check_retry(tally, program, stub, root, args, files, shared, after, where, decoded_time)
            if name in OTHER_RUN_NEXT:
                check_other_run(tally, program, stub, root, files, shared, where, *OTHER_RUN_NEXT[name])
    # Once the run has ended with status 0 the host relies on its work: a
    # power cut then must leave the configuration, the message and the
    # acknowledgement file as the run left them (work files may remain
    # for the next run to clear).
    lasting = [n for n in ("TAGREPLY.CFG", message, "ACKS.IMP") if n is not None]
    ended = 0
    for files, _, _ in disk.crash_states(rng):
        ended += 1
        lost = [n for n in lasting if station.unstamped(files.get(n, b"?")) != station.unstamped(after.get(n, b"?"))]
        tally.check(not lost, f"{name}: a power cut after the run had ended lost the new {', '.join(lost)}")
    model = {n: c for n, c in disk.current().items() if n != LOCK}
    tally.check(model == {n: c for n, c in after.items()},
                f"{name}: the replay ends elsewhere than the run: {station.differing(model, after)}")
    print(f"{name} (mode {args[0]}): {len(calls)} calls traced, {points} crash points, {states} crash states, "
          f"{len(seen)} distinct, {retried} retried, {ended} after the run had ended, {kills} kills whose retry "
          f"was replayed; {limit} show the known limit (a size on the disk before "
          f"its data tears the acknowledgement; each was mended by its retry)", flush=True)


def check_retry_after_kill(tally, strace, program, stub, root, args, disk, after, decoded_time, where):
    """The run killed here; the retry starts from the page cache, and its
    calls go on on the same disk."""
    folder = station.fresh_folder(root, "retry")
    for name in ("mail", "in"):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    for name, content in disk.current().items():
        station.write(os.path.join(folder, name), content)
    os.utime(os.path.join(folder, DECODED), ns=(decoded_time, decoded_time))
    shutil.copy(stub, os.path.join(folder, "TPK-COMP.EXE"))
    retry = copy.deepcopy(disk)
    retry.fds = {}
    for call, call_args, result in record(strace, program, args, folder):
        retry.apply(call, call_args, result)
    now = {n: c for n, c in retry.current().items() if n != LOCK}
    tally.check(station.normalised(now) == station.normalised(after),
                f"{where}: after the retry the files differ from one undisturbed run: "
                f"{station.differing(now, after)}")
    for files, _, _ in retry.crash_states(random.Random(1995)):
        lost = station.unstamped(files.get("ACKS.IMP", b"?")) != station.unstamped(after.get("ACKS.IMP", b"?"))
        tally.check(not lost, f"{where}: a power cut after the retry had ended lost its acknowledgement")


def check_other_run(tally, program, stub, root, files, shared, where, args, message, foreign):
    """The host may run the other message before it retries this one: that
    run must never give its message this run's text."""
    folder = put_state(root, stub, files, shared)
    status, stdout, _ = station.run(program, args, folder)
    got = open(os.path.join(folder, message), "rb").read()
    tally.check(status == 0 and foreign not in got and b"\0" not in got,
                f"{where}: the run of {message} next ended with {status} {stdout!r} and gave it {got[:80]!r}")


def put_state(root, stub, files, shared):
    folder = station.fresh_folder(root, "retry")
    for name in ("mail", "in"):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    linked = {name: group[0] for group in shared for name in group[1:]}
    for name, content in files.items():
        if name not in linked:
            station.write(os.path.join(folder, name), content)
    for name, target in linked.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)) or folder, exist_ok=True)
        os.link(os.path.join(folder, target), os.path.join(folder, name))
    shutil.copy(stub, os.path.join(folder, "TPK-COMP.EXE"))
    return folder


def check_retry(tally, program, stub, root, args, files, shared, after, where, decoded_time):
    folder = put_state(root, stub, files, shared)
    if DECODED in files:
        os.utime(os.path.join(folder, DECODED), ns=(decoded_time, decoded_time))
    status, stdout, _ = station.run(program, args, folder)
    now, _, _ = every_file(folder)
    now = {n: c for n, c in now.items() if n != LOCK}
    tally.check(status == 0 and not stdout, f"{where}: the retry ended with {status} {stdout!r}")
    tally.check(station.normalised(now) == station.normalised(after),
                f"{where}: after the retry the files differ from one undisturbed run: "
                f"{station.differing(now, after)}")


if __name__ == "__main__":
    sys.exit(main())
