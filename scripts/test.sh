#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${KTR_TEST_BUILD_DIR:-build-test}

started=$SECONDS
# Line tables only (-g1): the sanitizers' reports still name every function, file and line, and
# the compiler spends a tenth less time on each source. A build for stepping through the code in a
# debugger is one of its own, with the default -g.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKTR_SANITIZE=ON -DKTR_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build "$build" -j "$(nproc)"
built=$SECONDS

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure -j 2 || status=$?
tested=$SECONDS

echo "Build: $((built - started)) s, tests: $((tested - built)) s"
exit $status
