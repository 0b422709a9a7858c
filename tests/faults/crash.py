#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""crash.py - runs killed with SIGKILL at random moments, and the run after.

usage: crash.py TAGREPLY STUB_COMPRESSOR [TRIALS [SEED]]  (TRIALS: 200 a mode by default)

Half of the trials kill a run after a random delay within the time an
undisturbed run takes; the other half kill it as it enters a random one of
its system calls (strace -e inject=CALL:signal=SIGKILL:when=N), so that
every stretch of the run is met, however short. After each kill:

- TAGREPLY.CFG is present and is the old or the new configuration;
- the message is the original or the new text, or TMP.ACK holds the new
  text; the acknowledgement file holds its old content and zero or one
  whole acknowledgement;
- the same command run again (as the host does after a failure), with
  whatever the killed run left behind, ends with status 0 and leaves the
  station exactly as one undisturbed run from the original station does
  (the acknowledgement's time aside);
- a next, undisturbed run of another message in the same folder then ends
  with status 0 and exactly the result it has after an undisturbed run
  from the same configuration. In mode "D" that message is decoded into
  the same name as the first, with the same size, as the host may do: it
  gets its own acknowledgement.

The trials are drawn from a seeded generator and bounded in time.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402

TEMPORARY = ("TMP.ACK", "AUTOMAN.TMP", "TEMP.TMP")
TIME_LIMIT = 240  # seconds for all trials
# The compressor may still be writing its log when the filter is killed.
IGNORED = {"COMPRESSOR.LOG"}

MODES = {
    # name: (mode, the killed run, the next run, the message the killed run may change, the next run's
    # message, more names for the station's files)
    # A message in mail/ gets its new text by a rename from the station folder.
    "E": ("E", ["E", "mail/00101.MSG", "mail/00101.CMP"], ["E", "mail/00102.MSG", "mail/00102.CMP"],
          "mail/00101.MSG", "mail/00102.MSG", {}),
    "E in the station folder": ("E", ["E", "00101.MSG", "00101.CMP"], ["E", "00102.MSG", "00102.CMP"],
                                "00101.MSG", "00102.MSG", {}),
    # A message with a second name gets its new text copied over it.
    "E copied over": ("E", ["E", "mail/00101.MSG", "mail/00101.CMP"], ["E", "mail/00102.MSG", "mail/00102.CMP"],
                      "mail/00101.MSG", "mail/00102.MSG", {"archive/00101.MSG": station.Link("mail/00101.MSG")}),
    "D": ("D", ["D", "in/04711.CMP", "in/04711.TXT"], ["D", "in/04711.CMP", "in/04711.TXT"], None, None, {}),
}
EXTRA = {"mail/00102.MSG": station.outgoing(102, recipient="QX7NXT"), "00101.MSG": station.outgoing(101),
         "00102.MSG": station.outgoing(102, recipient="QX7NXT")}
# The next message the host decodes into the name of the first (same size).
NEXT_DECODED = station.incoming(subject="Our antennas")


def build(folder, stub, links):
    station.make_station(folder, stub, ack=station.OLD_ACK + b"\x1a", extra={**EXTRA, **links})


def relevant(files):
    return {n: c for n, c in files.items() if n not in IGNORED}


def reference(program, stub, root, args, links, config=None, decoded=None):
    """The station after an undisturbed run of `args`, from `config` and
    with the decoded message `decoded`."""
    folder = station.fresh_folder(root, "reference")
    build(folder, stub, links)
    if decoded is not None:
        station.write(os.path.join(folder, "in/04711.TXT"), decoded)
    if config is not None:
        station.write(os.path.join(folder, "TAGREPLY.CFG"), config)
    before = relevant(station.snapshot(folder))
    started = time.monotonic()
    status, stdout, _ = station.run(program, args, folder)
    took = time.monotonic() - started
    after = relevant(station.snapshot(folder))
    assert status == 0 and not stdout, f"undisturbed run of {args} ended with {status} {stdout!r}"
    return before, after, took


def count_calls(strace, program, args, root, stub, links):
    folder = station.fresh_folder(root, "count")
    build(folder, stub, links)
    trace = os.path.join(root, "trace.txt")
    subprocess.run([strace, "-qq", "-o", trace, program, *args], cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=30)
    counts = {}
    with open(trace, encoding="latin-1") as f:
        for line in f:
            name = line.split("(", 1)[0]
            if name.isidentifier() and name not in ("exit_group", "execve"):
                counts[name] = counts.get(name, 0) + 1
    return counts


def killed_run(rng, strace, program, args, folder, took, calls):
    """Starts the run and kills it; returns how it was killed."""
    if rng.random() < 0.5:
        delay = rng.uniform(0, took)
        child = subprocess.Popen([program, *args], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait()
        return "timed", child.returncode == -signal.SIGKILL
    call = rng.choice(sorted(calls))
    position = rng.randint(1, calls[call])
    status = subprocess.run([strace, "-qq", "-o", os.devnull, "-e", f"inject={call}:signal=SIGKILL:when={position}",
                             program, *args], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=30).returncode
    return "at a call", status in (-signal.SIGKILL, 128 + signal.SIGKILL, 137)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(p) for p in sys.argv[1:3])
    trials = int(sys.argv[3]) if len(sys.argv) > 3 else 200 * len(MODES)
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1995
    strace = shutil.which("strace")
    if not strace:
        sys.exit("crash.py: strace is needed")
    rng = random.Random(seed)
    tally = station.Tally()
    root = station.temp_root("crash")
    deadline = time.monotonic() + TIME_LIMIT
    try:
        for label, (mode, args, next_args, message, next_message, links) in MODES.items():
            before, after, took = reference(program, stub, root, args, links)
            outcome = station.Outcome(before, after, message=message)
            next_from = {}
            if mode == "E":
                for config in (before["TAGREPLY.CFG"], after["TAGREPLY.CFG"]):
                    next_from[config] = reference(program, stub, root, next_args, links, config)[1]
            else:
                assert len(NEXT_DECODED) == len(before["in/04711.TXT"]) != NEXT_DECODED
                kept = before["ACKS.IMP"].split(b"\x1a", 1)[0]
                decoded_next = reference(program, stub, root, args, links, decoded=NEXT_DECODED)[1]
                next_from["one acknowledgement"] = station.unstamped(decoded_next["ACKS.IMP"][len(kept):])
            calls = count_calls(strace, program, args, root, stub, links)
            figures = {"timed": 0, "at a call": 0, "ended before the kill": 0, "acknowledged before the kill": 0}
            left = {name: 0 for name in TEMPORARY}
            done = 0
            for trial in range(trials // len(MODES)):
                if time.monotonic() > deadline:
                    tally.check(False, f"{label}: time limit reached after {done} trials")
                    break
                folder = station.fresh_folder(root, "trial")
                build(folder, stub, links)
                how, killed = killed_run(rng, strace, program, args, folder, took, calls)
                figures[how] += 1
                if not killed:
                    figures["ended before the kill"] += 1
                found = relevant(station.snapshot(folder))
                what = f"{label} trial {trial} (killed {how})"
                problems = outcome.problems(None, b"", found, killed=True)
                if not tally.check(not problems, f"{what}: " + "; ".join(problems)):
                    continue
                for name in TEMPORARY:
                    left[name] += name in found
                figures["acknowledged before the kill"] += mode == "D" and acknowledged(found, before, after)
                retried = check_retry(tally, program, folder, args, after, what)
                check_next_run(tally, program, folder, mode, next_args, next_message, retried, next_from, what)
                done += 1
            print(f"mode {label}: {done} kill trials ({figures['timed']} after a random delay of up to "
                  f"{took * 1000:.1f} ms, {figures['at a call']} at a random one of {sum(calls.values())} calls, "
                  f"{figures['ended before the kill']} of them ended before the kill, "
                  f"{figures['acknowledged before the kill']} killed after their acknowledgement was written); "
                  f"temporary files left: "
                  f"{left}", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


def acknowledged(found, before, after):
    """Whether the killed run's acknowledgement had reached the file."""
    kept = before["ACKS.IMP"].split(b"\x1a", 1)[0]
    return station.unstamped(found.get("ACKS.IMP", b"")) == station.unstamped(after["ACKS.IMP"]) and \
        found["ACKS.IMP"] != kept


def check_retry(tally, program, folder, args, after, what):
    """The host runs the killed command again: that run must leave exactly
    what one undisturbed run leaves, also when the killed run's
    acknowledgement had reached the file. Returns the station after it."""
    status, stdout, _ = station.run(program, args, folder)
    now = relevant(station.snapshot(folder))
    tally.check(status == 0 and not stdout, f"{what}: the retry ended with {status} {stdout!r}")
    ok = station.normalised(now) == station.normalised(after)
    tally.check(ok, f"{what}: after the retry the files differ from one undisturbed run: {station.differing(now, after)}")
    return now


def check_next_run(tally, program, folder, mode, next_args, next_message, found, next_from, what):
    if mode == "D":
        station.write(os.path.join(folder, "in/04711.TXT"), NEXT_DECODED)
    status, stdout, _ = station.run(program, next_args, folder)
    now = relevant(station.snapshot(folder))
    tally.check(status == 0 and not stdout, f"{what}: the next run ended with {status} {stdout!r}")
    stale = [name for name in TEMPORARY if name in now]
    tally.check(not stale, f"{what}: the next run left {stale}")
    if mode == "E":
        wanted = next_from[found["TAGREPLY.CFG"]]
        for name in ("TAGREPLY.CFG", next_message):
            tally.check(now.get(name) == wanted[name], f"{what}: after the next run {name} is not as it should be")
    else:
        # The next run appends one more whole acknowledgement.
        kept = found.get("ACKS.IMP", b"").split(b"\x1a", 1)[0]
        added = station.unstamped(now.get("ACKS.IMP", b""))[len(kept):]
        one = next_from["one acknowledgement"]
        tally.check(now.get("ACKS.IMP", b"")[: len(kept)] == kept and added == one,
                    f"{what}: the next run did not append exactly one acknowledgement")


if __name__ == "__main__":
    sys.exit(main())
