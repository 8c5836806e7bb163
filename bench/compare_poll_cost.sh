#!/usr/bin/env bash
# CPU per poll query of the program beside the same poll done by a minimal C program (the floor:
# serial I/O only) and by a PyVISA script, all against a three-phase ktrsim whose readings change
# in their last digit at every query (--varying). On demand only (never in CI).
#   1. bench_poll window          the real main window (offscreen)
#   2. bench_poll window --tool   the main window and the Tool window with its log
#   3. poll_floor                 bench/poll_floor.c
#   4. poll_pyvisa.py             bench/poll_pyvisa.py (Debian: python3-pyvisa python3-pyvisa-py)
# and, to show where the cost lies:
#   5. bench_poll nowindow        the poll cycle, reply handler and serial port on the event loop,
#                                 no window
#   6. poll_floor --at-tick       the floor waking once per query (each reply read at the next
#                                 tick): the least a poll on a thread of its own could cost
# CPU time is user+sys of the polling process only (ktrsim runs apart), per query of steady
# polling: each program counts from 5 s into its run (after the connect, the read-back and the
# first paints). It is noisy on a busy machine (a wake-up costs more when the cores are shared):
# repeat the run, and compare with bench/count_poll_instructions.sh, whose counts do not depend
# on the load.
#
#   bench/compare_poll_cost.sh [seconds]      (default 30 each)
# The build folder is build-bench unless KTR_BENCH_BUILD_DIR names another.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${KTR_BENCH_BUILD_DIR:-build-bench}
python=/usr/bin/python3

scripts/install-deps.sh python3-pyvisa python3-pyvisa-py python3-serial
source bench/poll_bench_setup.sh

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bin/bench_poll" window "$seconds" --varying | tee "$work/window.txt" || true
"$build/bin/bench_poll" window "$seconds" --varying --tool | tee "$work/tool.txt" || true
start_sim
"$build/bin/poll_floor" "$device" "$seconds" | tee "$work/floor.txt" || true
stop_sim
start_sim
"$python" bench/poll_pyvisa.py "$device" --seconds "$seconds" | tee "$work/pyvisa.txt" || true
stop_sim
"$build/bin/bench_poll" nowindow "$seconds" --varying | tee "$work/nowindow.txt" || true
start_sim
"$build/bin/poll_floor" "$device" "$seconds" --at-tick | tee "$work/floor_tick.txt" || true
stop_sim
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

cat "$work"/*.txt | awk '$1 == "figure" { f[$2] = $3 }
    END {
        w = f["window.cpu_per_query_us"]; t = f["tool.cpu_per_query_us"]
        fl = f["floor.cpu_per_query_us"]; py = f["pyvisa.cpu_per_query_us"]
        nw = f["nowindow.cpu_per_query_us"]; ft = f["floor_tick.cpu_per_query_us"]
        printf "\n%-44s %10s\n", "CPU per query (user+sys)", "us"
        printf "%-44s %10.1f\n", "main window", w
        printf "%-44s %10.1f\n", "main and Tool window", t
        printf "%-44s %10.1f\n", "minimal C poller (floor)", fl
        printf "%-44s %10.1f\n", "PyVISA script", py
        printf "%-44s %10.1f\n", "poll on the event loop, no window", nw
        printf "%-44s %10.1f\n", "floor waking once per query", ft
        if (fl > 0) printf "%-44s %10.2f x   (goal <= 1.5 x)\n", "main window / floor", w / fl
        if (w > 0) printf "%-44s %10.2f x   (goal >= 3 x)\n", "PyVISA script / main window", py / w
        if (w > 0) printf "%-44s %10.2f x   (goal <= 1.2 x)\n", "main and Tool / main window", t / w
    }'
