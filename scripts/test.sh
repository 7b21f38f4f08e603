#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers on, warnings as errors) and runs every test.
# The tests run inside a private session (bus, unlocked throw-away keyring, home and XDG folders) that ctest itself
# starts and ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRO_TEST_BUILD_DIR:-$root/build/test}"

"$root/scripts/install-deps.sh"
# The compiler cache keys sources by their path below the checkout, so a fresh clone elsewhere (as CI makes) reuses
# what an earlier build of the same sources on this machine compiled.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_SANITIZE=ON -DKESTRO_WERROR=ON
cmake --build "$build"
exec ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
