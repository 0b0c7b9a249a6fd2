#!/usr/bin/env python3
"""Runs commands one after another, round after round, and prints for each
the median of the processor time it took (user + system, of the process and
its children, from wait4: microseconds, not the shell's milliseconds) and of
its wall time.

    cpu_times.py ROUNDS NAME 'COMMAND ...' [NAME 'COMMAND ...']...

Each line of the output: NAME, the median processor milliseconds, the
median wall milliseconds. A command that fails ends the run."""
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(command):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1, 2):
        sys.exit("cpu_times: %s failed" % " ".join(command))
    return (usage.ru_utime + usage.ru_stime) * 1000, wall * 1000


def main():
    rounds = int(sys.argv[1])
    pairs = sys.argv[2:]
    names, commands = pairs[0::2], [shlex.split(c) for c in pairs[1::2]]
    processor = [[] for _ in commands]
    wall = [[] for _ in commands]
    for _ in range(rounds):
        for i, command in enumerate(commands):
            cpu, elapsed = run(command)
            processor[i].append(cpu)
            wall[i].append(elapsed)
    for name, cpu, elapsed in zip(names, processor, wall):
        print("%s %.2f %.2f" % (name, statistics.median(cpu), statistics.median(elapsed)))


main()
