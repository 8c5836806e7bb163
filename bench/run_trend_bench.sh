#!/usr/bin/env bash
# The trend benchmark, on demand (never part of CI). Builds (Release) into build-rel/, then runs
# bench_trend plain and bench_trend trend alternately, ROUNDS times each (so both see the same
# load of the machine), then the sample ring figures, and sums up: median, lowest and highest of
# each figure, and the trend's extra CPU share against the goal.
#
#   bench/run_trend_bench.sh [rounds] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-4}
seconds=${2:-60}
build=${KTR_BENCH_BUILD_DIR:-build-rel}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKTR_SANITIZE=OFF \
    -DKTR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target bench_trend ktrsim

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME=$work/config
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for r in $(seq "$rounds"); do
    for mode in plain trend; do
        "$build/bin/bench_trend" "$mode" "$seconds" | tee "$work/$mode.$r.txt"
    done
done
echo
"$build/bin/bench_trend" ring
echo
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# median, lowest, highest of one figure over the runs of one mode
stats() {
    cat "$work/$1".*.txt | awk -v f="$2" '$1 == "figure" && $2 == f { print $3 }' | sort -g |
        awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                  printf "%.3f (%.3f .. %.3f)", m, v[1], v[NR] }'
}
median() { stats "$1" "$2" | cut -d' ' -f1; }

echo
echo "over $rounds runs of $seconds s each: median (lowest .. highest)"
printf "%-26s %-30s %-30s\n" "" "main window" "+ trend window and log"
for f in cpu_share_pct tick_error_p99_ms redraws_per_s; do
    printf "%-26s %-30s %-30s\n" "$f" "$(stats plain $f)" "$(stats trend $f)"
done
extra=$(awk -v a="$(median trend cpu_share_pct)" -v b="$(median plain cpu_share_pct)" \
    'BEGIN { printf "%.3f", a - b }')
echo "extra CPU share of the trend window and the log (medians): $extra % of one core (goal: under 0.5)"
echo "tick error p99 with them (median): $(median trend tick_error_p99_ms) ms (goal: under 5)"
