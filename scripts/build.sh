#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [cmake options...]: configures (once) and builds.
# BUILD_TARGET=name builds one target instead of all.
set -euo pipefail
build_dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$top" -B "$build_dir" -G Ninja "$@"
fi
if [ -n "${BUILD_TARGET:-}" ]; then
  cmake --build "$build_dir" --parallel "$(nproc)" --target "$BUILD_TARGET"
else
  cmake --build "$build_dir" --parallel "$(nproc)"
fi
