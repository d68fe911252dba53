#!/usr/bin/env bash
# Desktop takes of the test picture on a private 1920×1080 Xvfb, bare and under each window
# manager setting: for each, ORVANE_TAKE_RUNS (default 3) timed takes of ORVANE_TAKE_SECONDS
# (default 10) seconds. Prints one line per take: kept frames (frames holding a picture of their
# own slot) of the take's slots, why slots went without a picture, and the load average.
#   bench/app/recording/takes_by_window_manager.sh [orvane binary]
# ORVANE_TAKE_WMS (default "none openbox xcompmgr openbox+xcompmgr") names the settings;
# ORVANE_TAKE_CORES pins the program (say "0-3"). Needs Xvfb, openbox and xcompmgr.
set -uo pipefail
cd "$(dirname "$0")/../../.."
program=${1:-build/release/orvane}
seconds=${ORVANE_TAKE_SECONDS:-10}
runs=${ORVANE_TAKE_RUNS:-3}
display=${ORVANE_TAKE_DISPLAY:-:95}
pin=()
[ -n "${ORVANE_TAKE_CORES:-}" ] && pin=(taskset -c "$ORVANE_TAKE_CORES")
work=$(mktemp -d)
xvfb=""
helpers=()
stop_x() {
  for h in "${helpers[@]}"; do kill "$h" 2>/dev/null; wait "$h" 2>/dev/null; done
  helpers=()
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
  xvfb=""
}
cleanup() { stop_x; rm -rf "$work"; }
trap cleanup EXIT

for wm in ${ORVANE_TAKE_WMS:-none openbox xcompmgr openbox+xcompmgr}; do
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  case $wm in *openbox*) DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 & helpers+=($!); sleep 1 ;; esac
  case $wm in *xcompmgr*) DISPLAY=$display xcompmgr >/dev/null 2>&1 & helpers+=($!); sleep 1 ;; esac
  for run in $(seq 1 "$runs"); do
    out="$work/run"
    rm -rf "$out" && mkdir -p "$out/home"
    HOME="$out/home" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" XDG_CACHE_HOME="$out/cache" \
      MESA_SHADER_CACHE_DIR="$work/shaders" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
      "${pin[@]}" timeout 600 "$program" --source test --record "$seconds" --record-stage desktop --log \
      >"$out/log" 2>&1
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    read -r kept dropped < <(sed -nE 's/^record: ([0-9]+) frames \(([0-9]+) dropped\).*/\1 \2/p' "$out/log" | tail -1)
    printf '%-18s kept %s/%s  %s  load %s\n' "$wm" "${kept:-0}" "$(( ${kept:-0} + ${dropped:-0} ))" \
      "$(grep -E '^record: lost' "$out/log" | sed 's/^record: //')" "$load"
  done
  stop_x
done
