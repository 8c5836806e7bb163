#!/usr/bin/env bash
# The poll benchmark, on demand (never part of CI). Builds (Release) into build-bench/, then runs
#   1. bench_poll window     the real main window, offscreen, against ktrsim (default 60 s)
#   2. bench_poll nowindow   poll cycle, reply handler and serial port only (default 20 s)
#   3. poll_pyvisa.py        the same measurement cycle as a PyVISA script, against its own
#                            ktrsim, at the same pace and for the same time as 2
# and prints a summary table with the goals. Every ktrsim it starts is ended on the way out.
#
#   bench/run_poll_bench.sh [window seconds] [nowindow seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

window_s=${1:-60}
nowindow_s=${2:-20}
build=${KTR_BENCH_BUILD_DIR:-build-bench}
# The script's interpreter: the one that Debian's packages install into.
python=/usr/bin/python3

scripts/install-deps.sh python3-pyvisa python3-pyvisa-py python3-serial
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKTR_SANITIZE=OFF \
    -DKTR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target bench_poll ktrsim

work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Everything temporary in one folder that goes at the end; no window system needed.
export TMPDIR=$work
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME=$work/config
export QT_QPA_PLATFORM=offscreen

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
failed=0
echo
"$build/bin/bench_poll" window "$window_s" | tee "$work/window.txt" || failed=1
echo
"$build/bin/bench_poll" nowindow "$nowindow_s" | tee "$work/nowindow.txt" || failed=1
echo

"$build/bin/ktrsim" --phases 3 --options 3P --port 2 --portmap "$work/ports" \
    </dev/null >"$work/ktrsim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ready' "$work/ktrsim.out" && break
    sleep 0.1
done
device=$(awk '$1 == "COM2" { print $2 }' "$work/ktrsim.out")
if [ -z "$device" ]; then
    echo "ktrsim did not come up:" >&2
    cat "$work/ktrsim.out" >&2
    exit 1
fi
"$python" bench/poll_pyvisa.py "$device" --seconds "$nowindow_s" | tee "$work/pyvisa.txt" ||
    failed=1
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

cat "$work"/window.txt "$work"/nowindow.txt "$work"/pyvisa.txt |
    awk '$1 == "figure" { print $2, $3 }' >"$work/figures"

echo
echo "Summary (window ${window_s} s, without windows and PyVISA ${nowindow_s} s each)"
awk -v warm=5 '
    { f[$1] = $2; seen[$1] = 1 }
    # One line of the table; ok is 1 (met), 0 (not met) or -1 (no goal).
    function row(what, value, goal, ok) {
        printf "%-44s %-24s %-20s %s\n", what, value, goal, (ok < 0 ? "" : ok ? "met" : "NOT MET")
        if (ok == 0)
            missed++
    }
    # Whether every figure named (space-separated) was printed by its run.
    function have(names, n, list, i) {
        n = split(names, list, " ")
        for (i = 1; i <= n; i++)
            if (!(list[i] in seen))
                return 0
        return 1
    }
    END {
        printf "%-44s %-24s %-20s %s\n", "measure", "value", "goal", "result"
        d = f["window.drift_pct"] + 0
        if (d < 0)
            d = -d
        row("drift against ticks x 60 ms", sprintf("%+.4f %%", f["window.drift_pct"]),
            "< 0.1 %", have("window.drift_pct") && d < 0.1)
        row("tick interval median / p99 / max",
            sprintf("%.2f / %.2f / %.2f ms", f["window.tick_median_ms"], f["window.tick_p99_ms"],
                    f["window.tick_max_ms"]), "", -1)
        row("tick error p99 |interval - 60 ms|", sprintf("%.3f ms", f["window.tick_error_p99_ms"]),
            "< 5 ms", have("window.tick_error_p99_ms") && f["window.tick_error_p99_ms"] < 5)
        row("CPU, whole process with main window", sprintf("%.3f %% of a core",
            f["window.cpu_share_pct"]), "< 1.5 % of a core",
            have("window.cpu_share_pct") && f["window.cpu_share_pct"] < 1.5)
        row("reply latency median, ktrsim to handled",
            sprintf("%.1f us", f["window.latency_median_us"]), "", -1)
        row("reply latency p99", sprintf("%.1f us", f["window.latency_p99_us"]), "< 1000 us",
            have("window.latency_p99_us") && f["window.latency_p99_us"] < 1000)
        row("reply latency median / p99 without windows", sprintf("%.1f / %.1f us",
            f["nowindow.latency_median_us"], f["nowindow.latency_p99_us"]), "", -1)
        row("resident memory start / end",
            sprintf("%.1f / %.1f MB", f["window.rss_start_mb"], f["window.rss_end_mb"]), "", -1)
        row("memory growth after the first " warm " s",
            sprintf("%+d kB", f["window.rss_growth_kb"]), "flat: < 1024 kB", have("window.rss_growth_kb") && f["window.rss_growth_kb"] < 1024)
        row("memory growth without windows", sprintf("%+d kB", f["nowindow.rss_growth_kb"]), "",
            -1)
        row("CPU per query without windows", sprintf("%.1f us", f["nowindow.cpu_per_query_us"]),
            "", -1)
        row("CPU per query, PyVISA script", sprintf("%.1f us", f["pyvisa.cpu_per_query_us"]), "",
            -1)
        ratio = 0
        if (f["nowindow.cpu_per_query_us"] > 0)
            ratio = f["pyvisa.cpu_per_query_us"] / f["nowindow.cpu_per_query_us"]
        row("PyVISA / without windows, CPU per query", sprintf("%.1f x", ratio), ">= 10 x",
            have("nowindow.cpu_per_query_us pyvisa.cpu_per_query_us") && ratio >= 10)
        row("CPU of one bare thread wake-up (floor)",
            sprintf("%.1f us", f["nowindow.wakeup_cpu_us"]), "", -1)
        row("CPU share: without windows / PyVISA", sprintf("%.3f / %.3f %%",
            f["nowindow.cpu_share_pct"], f["pyvisa.cpu_share_pct"]), "", -1)
        printf "\n%d goal(s) not met\n", missed
    }' "$work/figures"

if [ "$failed" -ne 0 ]; then
    echo "at least one run was not clean (see its output above)" >&2
    exit 1
fi
