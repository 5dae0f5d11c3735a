#!/usr/bin/env python3
"""The whole stack at rack scale: the real vexo-fwtool through devsim.

For each device count (devsim --count N) and each command, runs the tool
RUNS times, every run a process of its own under a devsim of its own, and
prints the medians:

  cpu_s           the tool's CPU time (user + system, every thread)
  cpu_per_dev_s   the same over the devices, and its ratio to one device's
  wall_s          the tool's wall time, and its ratio to one device's
  peak_mib        the tool's peak resident memory
  per_extra_mib   (peak at N - peak at 1) / (N - 1)

with the machine's load average (1 minute) when each count began and ended.

  bench/whole_stack.py --build build/release [--counts 1,2,4,8,16] [--runs 5]
                       [--commands list,write] [--image FILE] [--devsim PATH]

--build names a build folder holding src/cli/linux/vexo-fwtool and
src/sim/devsim/devsim (a Release build measures what users run). The write
is `write --all --allow-older IMAGE`, IMAGE a paged image for variant 4
(default: the build's demo/vexo-demo-1.2.0.bin). The tool's own figures are
taken by this script with wait4(2), under devsim, so devsim's own work
(the emulated devices) is not counted.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def measure(out_path, command):
    """Runs `command` and appends its figures to `out_path` (one JSON line)."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    errors = child.stderr.read().decode(errors="replace")
    with open(out_path, "a", encoding="utf-8") as out:
        out.write(json.dumps({
            "status": child.returncode,
            "cpu_s": usage.ru_utime + usage.ru_stime,
            "wall_s": wall,
            "peak_kib": usage.ru_maxrss,
            "errors": errors[-2000:] if child.returncode != 0 else "",
        }) + "\n")
    return 0


def run_case(devsim, tool, count, arguments):
    """One run of the tool on `count` devices: its figures."""
    with tempfile.TemporaryDirectory(prefix="vexo-bench-") as folder:
        out_path = os.path.join(folder, "figures.jsonl")
        command = [devsim, "--count", str(count), "--", sys.executable, os.path.abspath(__file__),
                   "--measure", out_path, "--", tool] + arguments
        run = subprocess.run(command, check=False, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE,
                             env=dict(os.environ, XDG_STATE_HOME=folder, XDG_RUNTIME_DIR=folder))
        if not os.path.exists(out_path):
            return {"status": -1, "cpu_s": 0.0, "wall_s": 0.0, "peak_kib": 0,
                    "errors": "devsim: " + run.stderr.decode(errors="replace")}
        with open(out_path, encoding="utf-8") as figures:
            return json.loads(figures.readline())


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--measure":
        return measure(sys.argv[2], sys.argv[4:])
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--counts", default="1,2,4,8,16")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--commands", default="list,write")
    parser.add_argument("--image")
    parser.add_argument("--devsim", help="devsim from another build (default: --build's)")
    options = parser.parse_args()
    devsim = options.devsim or os.path.join(options.build, "src/sim/devsim/devsim")
    tool = os.path.join(options.build, "src/cli/linux/vexo-fwtool")
    image = options.image or os.path.join(options.build, "demo/vexo-demo-1.2.0.bin")
    commands = {
        "list": ["list"],
        "write": ["write", "--all", "--allow-older", os.path.abspath(image)],
    }
    counts = [int(n) for n in options.counts.split(",")]
    for name in options.commands.split(","):
        print(f"{name}: medians of {options.runs} runs")
        print(f"{'N':>3} {'cpu_s':>7} {'cpu/dev':>8} {'x1':>5} {'wall_s':>7} {'x1':>5} "
              f"{'peak_mib':>8} {'extra_mib':>9} {'failed':>6}  load")
        first = None
        for count in counts:
            load_before = os.getloadavg()[0]
            runs = [run_case(devsim, tool, count, commands[name]) for _ in range(options.runs)]
            load_after = os.getloadavg()[0]
            failed = sum(1 for r in runs if r["status"] != 0)
            cpu = statistics.median(r["cpu_s"] for r in runs)
            wall = statistics.median(r["wall_s"] for r in runs)
            peak = statistics.median(r["peak_kib"] for r in runs) / 1024
            if first is None:
                first = (cpu, wall, peak, count)
            per_dev = cpu / count
            extra = (peak - first[2]) / (count - first[3]) if count != first[3] else 0.0
            print(f"{count:>3} {cpu:>7.3f} {per_dev:>8.3f} {per_dev / (first[0] / first[3]):>5.2f} "
                  f"{wall:>7.2f} {wall / first[1]:>5.2f} {peak:>8.1f} {extra:>9.2f} {failed:>6}  "
                  f"{load_before:.1f}-{load_after:.1f}", flush=True)
            for r in runs:
                if r["status"] != 0:
                    print(f"    status {r['status']}: {r['errors'].strip()[-300:]}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
