#!/usr/bin/env bash
# Whole-program takes under load: for each program given (default: this tree's build), a 10 s
# transparent take and a 10 s H.264 take of the test picture, first on the machine as it is,
# then beside `stress-ng --cpu 8`, on a private Xvfb. Prints one line per take: kept frames
# (frames holding a picture of their own slot) of the take's slots, the movie's length as
# ffprobe reads it, and the load average when the take ended. Then the in-process benchmark
# (BM_Take/..., with FFmpeg's own capture beside it) the same two ways.
#   bench/app/recording/takes_under_load.sh [orvane binary ...]
# ORVANE_TAKE_CORES (say "2-7") pins the takes, the benchmark and stress-ng to those cores.
# Needs Xvfb, ffprobe and stress-ng (apt-get install xvfb ffmpeg stress-ng).
set -uo pipefail
cd "$(dirname "$0")/../../.."
build=build/release
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=("$build/orvane")
seconds=${ORVANE_TAKE_SECONDS:-10}
display=${ORVANE_TAKE_DISPLAY:-:97}
pin=()
[ -n "${ORVANE_TAKE_CORES:-}" ] && pin=(taskset -c "$ORVANE_TAKE_CORES")
work=$(mktemp -d)
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
stress=""
cleanup() {
  [ -n "$stress" ] && kill "$stress" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1

take() {  # program stage label
  local out="$work/run" file kept dropped
  rm -rf "$out" && mkdir -p "$out/home"
  HOME="$out/home" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" XDG_CACHE_HOME="$out/cache" \
    MESA_SHADER_CACHE_DIR="$work/shaders" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    "${pin[@]}" timeout 600 "$1" --source test --record "$seconds" --record-stage "$2" --log >"$out/log" 2>&1
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  file=$(find "$out/home" -name '*.mov' | head -1)
  read -r kept dropped < <(sed -nE 's/^record: ([0-9]+) frames \(([0-9]+) dropped\).*/\1 \2/p' "$out/log" | tail -1)
  local length=none
  [ -n "$file" ] && length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  printf '%-40s %-7s %-6s kept %s/%s  length %ss  load %s\n' "$1" \
    "$2" "$3" "${kept:-0}" "$(( ${kept:-0} + ${dropped:-0} ))" "$length" "$load"
  # Where a take fell behind: each stage's mean/worst cost and why slots went without a picture.
  grep -E '^record: (costs|lost)' "$out/log" | sed 's/^/    /'
}

for load in as-is stress; do
  if [ "$load" = stress ]; then
    "${pin[@]}" stress-ng --cpu 8 >/dev/null 2>&1 &
    stress=$!
    sleep 3
  fi
  for stage in alpha desktop; do
    for program in "${programs[@]}"; do take "$program" "$stage" "$load"; done
  done
  if [ -x "$build/bench/orvane_bench_app_recording" ]; then
    ORVANE_BENCH_TAKE_SECONDS=$seconds "${pin[@]}" "$build/bench/orvane_bench_app_recording" --benchmark_filter='BM_Take/' 2>&1 |
      grep -E '^BM_Take' | sed "s/^/$load  /"
  fi
  if [ -n "$stress" ]; then kill "$stress"; wait "$stress" 2>/dev/null; stress=""; fi
done
