#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""concurrency.py - 32 runs started together in one station folder.

usage: concurrency.py TAGREPLY STUB_COMPRESSOR [ROUNDS]

Mode "E": 32 outgoing messages with distinct new recipients, list mode "A",
all started at the same moment. A run handles its message only when its
number is greater than the last one recorded, so which of them are handled
depends on the order in which they get the station; but every message is
either left as it was or has exactly the text it gets when run alone, the
configuration is well formed, the highest number is recorded, and every
handled recipient is in the known list exactly once.

Mode "D": 32 received messages that each ask for an acknowledgement, all
started at the same moment: the acknowledgement file ends up holding its
old content and exactly 32 whole acknowledgements, one for each message.

Each round starts from a fresh station; the first mode "D" round starts
without an acknowledgement file, so that the runs also race to create it,
the others with one that ends in Ctrl-Z. A run cuts that Ctrl-Z when it
opens the file and writes its acknowledgement in one piece when it closes
it; without the lock between the two, a run that found the Ctrl-Z can cut
the file back to it after another run has appended, and that
acknowledgement is lost. The window is a few system calls wide, so in the
last mode "D" rounds each run is held for a time of its own right after
it has read the end of the file (strace delays the return of that read),
which opens the window wide whenever the lock is missing.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

RUNS = 32
CONFIG = station.CONFIG.replace(b"\r\n00100\r\n", b"\r\n00000\r\n", 1)
KNOWN = [b"QX2DEF", b"QX3GHI"]


def recipient(k):
    return f"QA{k:02d}X"


def messages():
    return {f"mail/{k:05d}.MSG": station.outgoing(k, recipient=recipient(k)) for k in range(1, RUNS + 1)}


def received():
    return {f"in/{k}.TXT": station.incoming(subject=f"Report number {k}") for k in range(1, RUNS + 1)}


def build(folder, stub, ack):
    station.make_station(folder, stub, config=CONFIG, ack=ack, extra={**messages(), **received()})


def config_lines(content):
    return content.split(b"\r\n")[:-1] if content.endswith(b"\r\n") else content.split(b"\r\n")


def check_outgoing(tally, program, stub, root, rounds):
    # What each message becomes when it runs alone.
    alone = {}
    for k in range(1, RUNS + 1):
        folder = station.fresh_folder(root, "alone")
        build(folder, stub, station.OLD_ACK)
        name = f"mail/{k:05d}.MSG"
        station.run(program, ["E", name, name.replace(".MSG", ".CMP")], folder)
        alone[name] = station.snapshot(folder)[name]
    handled_total = 0
    for r in range(rounds):
        folder = station.fresh_folder(root, "together")
        build(folder, stub, station.OLD_ACK)
        before = station.snapshot(folder)
        runs = [[program, "E", name, name.replace(".MSG", ".CMP")] for name in messages()]
        results = station.start_together(folder, runs)
        after = station.snapshot(folder)
        what = f"mode E round {r}"
        tally.check(all(s == 0 and not out for s, out in results),
                    f"{what}: runs ended with {[(s, out) for s, out in results if s or out]}")
        handled = []
        for k, name in enumerate(messages(), start=1):
            got = after.get(name)
            if got == alone[name]:
                handled.append(k)
            else:
                tally.check(got == before[name], f"{what}: {name} is neither left alone nor as when run alone")
        handled_total += len(handled)
        tally.check(RUNS in handled, f"{what}: the message with the highest number was not handled")
        lines = config_lines(after["TAGREPLY.CFG"])
        old = config_lines(before["TAGREPLY.CFG"])
        # The settings, the first list entry and the no-acknowledgement
        # list stay; setting 1 is the highest number; the new entries
        # stand behind the first one.
        added = sorted(lines[12:-3])
        wanted = sorted([recipient(k).encode() for k in handled] + KNOWN[1:])
        tally.check(lines[:1] == old[:1] and lines[1] == b"00032" and lines[2:12] == old[2:12]
                    and lines[-3:] == old[-3:], f"{what}: the configuration is not well formed: {lines}")
        tally.check(added == wanted, f"{what}: known list {added}, expected {wanted}")
        tally.check(len(set(added)) == len(added), f"{what}: a recipient is in the known list twice")
        stale = [n for n in ("TMP.ACK", "AUTOMAN.TMP", "TEMP.TMP") if n in after]
        tally.check(not stale, f"{what}: left {stale}")
    print(f"mode E: {rounds} rounds of {RUNS} runs started together, {rounds * RUNS} runs, "
          f"{handled_total} messages handled in all (a run whose number had been passed leaves its message)",
          flush=True)


# How long each run of a held round waits after reading the end of the
# acknowledgement file, in microseconds: all of them long enough that every
# run has read it (and found the Ctrl-Z) before the first one goes on, and
# run k a step longer than run k - 1, so that they go on one after another.
HOLD_US = 100000
HOLD_STEP_US = 2000


def held(strace, k):
    """The command prefix that holds run k after its read of the file's end:
    the only positioned read of a mode D run is that of the Ctrl-Z search."""
    return [strace, "-qq", "-o", os.devnull, "-e", "trace=pread64",
            "-e", f"inject=pread64:delay_exit={HOLD_US + k * HOLD_STEP_US}"]


def check_incoming(tally, program, stub, root, rounds, strace):
    # The acknowledgement each message gets when it runs alone.
    alone = {}
    for k in range(1, RUNS + 1):
        folder = station.fresh_folder(root, "alone")
        build(folder, stub, None)
        station.run(program, ["D", f"in/{k}.CMP", f"in/{k}.TXT"], folder)
        alone[station.unstamped(station.snapshot(folder)["ACKS.IMP"])] = k
    held_rounds = 2
    for r in range(rounds + held_rounds):
        hold = r >= rounds
        old = None if r == 0 else station.OLD_ACK + b"\x1a"
        folder = station.fresh_folder(root, "together")
        build(folder, stub, old)
        runs = [(held(strace, k) if hold else []) + [program, "D", f"in/{k}.CMP", f"in/{k}.TXT"]
                for k in range(1, RUNS + 1)]
        results = station.start_together(folder, runs)
        what = f"mode D {'held ' if hold else ''}round {r}"
        tally.check(all(s == 0 and not out for s, out in results),
                    f"{what}: runs ended with {[(s, out) for s, out in results if s or out]}")
        content = station.unstamped(station.snapshot(folder).get("ACKS.IMP", b""))
        kept = station.unstamped(old.split(b"\x1a", 1)[0]) if old else b""
        if not tally.check(content.startswith(kept), f"{what}: the old acknowledgement was changed"):
            continue
        blocks = [b + b"/EX\r\n" for b in content[len(kept):].split(b"/EX\r\n")]
        tail = blocks.pop()
        tally.check(tail == b"/EX\r\n", f"{what}: the file does not end with a whole acknowledgement")
        found = sorted(alone.get(b, 0) for b in blocks)
        tally.check(found == list(range(1, RUNS + 1)),
                    f"{what}: {len(blocks)} acknowledgements, for messages {found}")
    print(f"mode D: {rounds} rounds of {RUNS} runs started together and {held_rounds} more with each run held "
          f"after reading the end of the file, {(rounds + held_rounds) * RUNS} runs", flush=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(p) for p in sys.argv[1:3])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    strace = shutil.which("strace")
    if not strace:
        sys.exit("concurrency.py: strace is needed")
    tally = station.Tally()
    root = station.temp_root("concurrency")
    try:
        check_outgoing(tally, program, stub, root, rounds)
        check_incoming(tally, program, stub, root, rounds, strace)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
