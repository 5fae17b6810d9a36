#!/usr/bin/env bash
# scripts/fuzz.sh TARGET [SECONDS] [BUILD_DIR]: builds the libFuzzer targets of
# tests/fuzz with clang (AddressSanitizer and UBSan on) in their own build
# folder (default build-fuzz) and runs TARGET for SECONDS (default 60).
# Targets: fuzz_mo_catalogue, fuzz_ini_file. Installs clang and its libFuzzer
# runtime when they are missing; the normal build needs neither.
set -euo pipefail
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [BUILD_DIR]}
seconds=${2:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${3:-$top/build-fuzz}

"$top/scripts/install-deps.sh"
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$build_dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEX_BUILD_TESTS=OFF -DQUORVEX_BUILD_BENCH=OFF -DQUORVEX_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
fi
cmake --build "$build_dir" --parallel 4 --target "$target"

corpus="$build_dir/corpus/$target"
mkdir -p "$corpus"
# Seeds: the German catalogue for the catalogue check, small ini files for the ini file.
case "$target" in
  fuzz_mo_catalogue)
    cmake --build "$build_dir" --parallel 4 --target quorvex_catalogues
    cp -n "$build_dir"/bin/locale/*/LC_MESSAGES/default.mo "$corpus"/ 2>/dev/null || true ;;
  fuzz_ini_file)
    printf '[Settings]\r\nLanguage=de\r\nMRUDirList=\x27/a\x27,\x27/b\x27\r\n' > "$corpus/crlf.ini"
    printf '\xef\xbb\xbf[S]\nk = "v"\n; note\n[T]\n\n' > "$corpus/bom.ini" ;;
esac
cd "$build_dir"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 "$corpus"
