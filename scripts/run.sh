#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRO_BUILD_TESTS=OFF
cmake --build "$build"
if [ -x "$build/bin/kestro" ]; then
    exec "$build/bin/kestro" "$@"
fi
echo "Built the libraries and the developer tool kestro-bench. The desktop program 'kestro' is not built yet."
