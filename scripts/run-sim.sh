#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated three-phase source on COM2 and then the
# program.
# Without a display it starts a virtual one (Xvfb :99) so the program still comes up.
set -euo pipefail
cd "$(dirname "$0")/.."

extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    extra=(xvfb xauth)
fi
scripts/install-deps.sh "${extra[@]}"
build=${KTR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTR_BUILD_TESTS=OFF -DKTR_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target ktrcon ktrsim ktrsim_gpib

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    Xvfb :99 -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:99
    echo "No display found: the program runs on the virtual display :99"
fi

# The simulated source (three phases, as the README's picture shows) registers itself as COM2
# in the port map folder; the simulated GPIB library serves it at address 1 and as "Device 1".
"$build/bin/ktrsim" --port 2 --phases 3 < /dev/null > "$build/ktrsim.log" 2>&1 &
sim_pid=$!
cleanup() {
    kill "$sim_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do grep -q '^ready' "$build/ktrsim.log" 2>/dev/null && break; sleep 0.1; done

LD_LIBRARY_PATH="$PWD/$build/simgpib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$build/bin/ktrcon"
