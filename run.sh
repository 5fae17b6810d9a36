#!/usr/bin/env bash
# ./run.sh [FOLDER]: installs what is missing, builds and starts Quorvex.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
# Only the program and what it loads (its catalogues): ./test.sh builds the
# tests and benchmarks in the same folder when they are wanted.
BUILD_TARGET=quorvex "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$top/build/bin/quorvex" "$@"
