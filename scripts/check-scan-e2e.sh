#!/usr/bin/env bash
# scripts/check-scan-e2e.sh [FOLDER|--non-utf8] [BUILD_DIR]: end-to-end check of a scan.
# Starts Quorvex on FOLDER (default /usr) under Xvfb with a fresh home folder,
# waits until the scan has ended, saves the result as CSV through the window
# (Ctrl+S and the save dialog, driven by xdotool), and compares the size and
# file count of every folder with the file system (compare-scan-csv.py).
# --non-utf8 scans a small tree made for the check instead, whose folder and
# file names hold bytes that are not UTF-8: the CSV must name them as they are.
# Needs Xvfb, xdotool and python3; installs them when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
folder=${1:-/usr}
build=${2:-$top/build}
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$folder" = "--non-utf8" ]; then
  folder="$work/tree"
  bad="$folder/bad"$'\xff\xfe'"name"
  mkdir -p "$bad/inner" "$folder/plain"
  head -c 1000 /dev/zero >"$bad/inner/latin1-"$'\xe9'".txt"
  head -c 200 /dev/zero >"$bad/file"
  head -c 30 /dev/zero >"$folder/plain/a,b \"quoted\""
fi

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LC_ALL=C.UTF-8
mkdir -p "$HOME"
export DISPLAY=":$((100 + RANDOM % 100))"
Xvfb "$DISPLAY" -screen 0 1280x900x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
"$build/bin/quorvex" "$folder" >"$work/quorvex.log" 2>&1 &
app_pid=$!

# Saving is enabled once the scan has ended: Ctrl+S until the dialog shows.
dialog=""
for _ in $(seq 1 900); do
  window=$(xdotool search --name "^Quorvex - " 2>/dev/null | head -1 || true)
  if [ -n "$window" ]; then
    xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key ctrl+s
    sleep 1
    dialog=$(xdotool search --name "^Save As$" 2>/dev/null | head -1 || true)
    [ -n "$dialog" ] && break
  else
    sleep 1
  fi
done
[ -n "$dialog" ] || { echo "the save dialog never opened"; exit 1; }
grep -E "sec\.|Scan Thread terminated" "$work/quorvex.log" | tail -1 || true

# The first format of the list (CSV) is proposed; type the name and save.
xdotool windowfocus "$dialog" 2>/dev/null || true
xdotool key ctrl+a
xdotool type --delay 10 "$work/result"
xdotool key Return
for _ in $(seq 1 60); do
  [ -s "$work/result.csv" ] && break
  sleep 1
done
[ -s "$work/result.csv" ] || { echo "no CSV was saved"; exit 1; }
python3 "$top/scripts/compare-scan-csv.py" "$folder" "$work/result.csv"
