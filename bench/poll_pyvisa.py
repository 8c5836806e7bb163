#!/usr/bin/python3
"""The same poll written as a PyVISA script, for comparison with bench_poll.

Polls a three-phase source (ktrsim) with the program's measurement cycle: the status query, the
22 measurement queries of phases 1 to 3, then the two places of the queued commands (which send
nothing here), one place per 60 ms tick. Each query waits for its reply, as a VISA script does.
Uses PyVISA's pure-Python backend over pyserial (Debian: python3-pyvisa python3-pyvisa-py
python3-serial).

    poll_pyvisa.py DEVICE [--seconds N]

DEVICE is the pseudo-terminal that ktrsim printed for the source (e.g. /dev/pts/3). Prints
readable lines and "figure pyvisa.<name> <value>" lines like bench_poll. Only the poll itself is
measured: importing and opening the resource are not.
"""

import argparse
import statistics
import sys
import time

import pyvisa

TICK_S = 0.060
WARM_UP_S = 5.0  # the per-query figure is taken after this much of the run

# One measurement cycle of a three-phase source: indices 1 to 23 of the poll table, then 28 and
# 29 (None: a tick that sends no query).
CYCLE = [
    "*ktr?",
    "meas:volt?", "meas:curr?", "meas:pow?", "meas:va?",
    "meas:currp?", "meas:pfact?", "meas:cfact?", "outp:stat?",
    "meas2:volt?", "meas2:curr?", "meas2:pow?", "meas2:va?",
    "meas2:currp?", "meas2:pfact?", "meas2:cfact?",
    "meas3:volt?", "meas3:curr?", "meas3:pow?", "meas3:va?",
    "meas3:currp?", "meas3:pfact?", "meas3:cfact?",
    None, None,
]


def percentile(values, p):
    """Nearest-rank percentile, p in 0..100."""
    if not values:
        return 0.0
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(-(-p * len(ordered) // 100))))
    return ordered[rank - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("device", help="pseudo-terminal of the simulated source")
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()

    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(
        f"ASRL{args.device}::INSTR",
        baud_rate=19200,
        write_termination="\n",
        read_termination="\r\n",
        timeout=1000,
    )

    queries = 0
    replies_empty = 0
    tick_stamps = []
    warm_queries = None
    warm_cpu = 0.0
    cpu_start = time.process_time()
    wall_start = time.monotonic()
    due = wall_start
    k = 0
    while True:
        due += TICK_S
        now = time.monotonic()
        if due - wall_start > args.seconds:
            break
        if due > now:
            time.sleep(due - now)
        tick_stamps.append(time.monotonic())
        if warm_queries is None and tick_stamps[-1] - wall_start >= WARM_UP_S:
            warm_queries = queries
            warm_cpu = time.process_time()
        query = CYCLE[k % len(CYCLE)]
        k += 1
        if query is None:
            continue
        reply = inst.query(query)
        queries += 1
        if not reply.strip():
            replies_empty += 1
    wall = time.monotonic() - wall_start
    cpu_end = time.process_time()
    cpu = cpu_end - cpu_start
    inst.close()
    rm.close()

    intervals_ms = [(b - a) * 1000 for a, b in zip(tick_stamps, tick_stamps[1:])]
    share = 100.0 * cpu / wall
    per_query_us = cpu * 1e6 / queries if queries else 0.0
    steady_queries = queries - warm_queries if warm_queries is not None else 0
    steady_us = (cpu_end - warm_cpu) * 1e6 / steady_queries if steady_queries else 0.0
    print(f"== PyVISA (pyvisa-py) script, {args.seconds:.0f} s against ktrsim on {args.device}")
    print(f"tick interval: median {statistics.median(intervals_ms):.3f} ms, "
          f"p99 {percentile(intervals_ms, 99):.3f} ms ({len(tick_stamps)} ticks)")
    print(f"CPU: {cpu:.3f} s user+sys over {wall:.1f} s = {share:.3f} % of one core; "
          f"{queries} queries, {per_query_us:.1f} us per query; {replies_empty} empty replies")
    print(f"CPU after the first {WARM_UP_S:.0f} s: {steady_us:.1f} us per query over "
          f"{steady_queries} queries")
    print(f"figure pyvisa.cpu_share_pct {share:.6g}")
    print(f"figure pyvisa.queries {queries}")
    print(f"figure pyvisa.cpu_per_query_all_us {per_query_us:.6g}")
    print(f"figure pyvisa.steady_queries {steady_queries}")
    print(f"figure pyvisa.cpu_per_query_us {steady_us:.6g}")
    return 0 if queries > 0 and replies_empty == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
