# Shared by the poll cost scripts (sourced from the project root, with $build set): builds what
# they run, makes a private work folder that is removed at exit, and starts and stops a
# three-phase ktrsim whose readings change at every query.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKTR_SANITIZE=OFF \
    -DKTR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target bench_poll ktrsim poll_floor

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export TMPDIR=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Starts ktrsim and sets sim_pid and device (not to be called in a command substitution: that
# would run it in a subshell, and the parent could neither know nor stop the simulator).
start_sim() {
    "$build/bin/ktrsim" --phases 3 --options 3P --port 2 --varying --portmap "$work/ports" \
        </dev/null >"$work/ktrsim.out" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do grep -q '^ready' "$work/ktrsim.out" && break; sleep 0.1; done
    device=$(awk '$1 == "COM2" { print $2 }' "$work/ktrsim.out")
}
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}
