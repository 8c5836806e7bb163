#!/usr/bin/env bash
# Instructions per poll query, counted by valgrind (callgrind): repeatable for the same binaries
# and inputs, whatever else the machine does, and free of the cost of waking a process up, which
# on a virtual machine swamps the CPU time of the work itself.
#
# Every run polls a three-phase ktrsim whose readings change in their last digit at every query
# (--varying), as a real source's do, so every reading field shows a new value at every poll.
# Each poll runs twice, for a short and a long time; the difference in instructions over the
# difference in queries is the cost of one query, without start-up and shut-down.
#   1. bench_poll nowindow        poll cycle, reply handler, serial port
#   2. bench_poll window          the same through the real main window (offscreen)
#   3. bench_poll window --tool   the main window and the Tool window with its log
#   4. poll_floor                 a minimal C program doing only the serial I/O (the floor)
#   5. poll_pyvisa.py             the same cycle as a PyVISA script (pure-Python backend)
#
#   bench/count_poll_instructions.sh [short seconds] [long seconds]     (default 10 and 30)
# The build folder is build-bench unless KTR_BENCH_BUILD_DIR names another.
set -euo pipefail
cd "$(dirname "$0")/.."

short=${1:-10}
long=${2:-30}
build=${KTR_BENCH_BUILD_DIR:-build-bench}
python=/usr/bin/python3

scripts/install-deps.sh valgrind python3-pyvisa python3-pyvisa-py python3-serial
source bench/poll_bench_setup.sh

# Runs a command under callgrind; prints "<instructions> <queries>".
count() {
    local name=$1 queries_key=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" "$@" >"$work/$name.txt" 2>&1
    local ir q
    ir=$(awk '$1 == "summary:" { print $2 }' "$work/$name.cg")
    q=$(awk -v k="$queries_key" '$1 == "figure" && $2 == k { print $3 }' "$work/$name.txt")
    echo "$ir $q"
}

per_query() { # short-run and long-run "<instructions> <queries>"
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, s, " "); split(b, l, " ");
        if (l[2] - s[2] <= 0) { print "n/a"; exit }
        printf "%.0f", (l[1] - s[1]) / (l[2] - s[2]) }'
}

echo "counting instructions (runs of $short s and $long s each; valgrind is slow to start)"
nw_s=$(count nw_s nowindow.queries "$build/bin/bench_poll" nowindow "$short" --varying)
nw_l=$(count nw_l nowindow.queries "$build/bin/bench_poll" nowindow "$long" --varying)
w_s=$(count w_s window.queries "$build/bin/bench_poll" window "$short" --varying)
w_l=$(count w_l window.queries "$build/bin/bench_poll" window "$long" --varying)
t_s=$(count t_s tool.queries "$build/bin/bench_poll" window "$short" --varying --tool)
t_l=$(count t_l tool.queries "$build/bin/bench_poll" window "$long" --varying --tool)

start_sim
fl_s=$(count fl_s floor.queries "$build/bin/poll_floor" "$device" "$short")
fl_l=$(count fl_l floor.queries "$build/bin/poll_floor" "$device" "$long")
stop_sim
start_sim
py_s=$(count py_s pyvisa.queries "$python" bench/poll_pyvisa.py "$device" --seconds "$short")
py_l=$(count py_l pyvisa.queries "$python" bench/poll_pyvisa.py "$device" --seconds "$long")
stop_sim

nw=$(per_query "$nw_s" "$nw_l")
w=$(per_query "$w_s" "$w_l")
t=$(per_query "$t_s" "$t_l")
fl=$(per_query "$fl_s" "$fl_l")
py=$(per_query "$py_s" "$py_l")
printf '%-52s %s\n' "instructions per query, without windows" "$nw"
printf '%-52s %s\n' "instructions per query, main window" "$w"
printf '%-52s %s\n' "instructions per query, main and Tool window" "$t"
printf '%-52s %s\n' "instructions per query, minimal C poller (floor)" "$fl"
printf '%-52s %s\n' "instructions per query, PyVISA script" "$py"
awk -v w="$w" -v t="$t" -v py="$py" -v fl="$fl" 'BEGIN {
    if (w > 0) printf "%-52s %.1f x (goal >= 5 x)\n", "PyVISA / main window", py / w
    if (w > 0) printf "%-52s %.2f x (goal <= 1.2 x)\n", "main and Tool window / main window", t / w
    if (fl > 0) printf "%-52s %.1f x\n", "main window / floor", w / fl
}'
