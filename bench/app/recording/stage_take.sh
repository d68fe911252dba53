#!/usr/bin/env bash
# A take of a real stage, as a user makes one: a looping video on the stage, an era style and an
# effect, the program pinned to four cores on a private 1920×1080 Xvfb. The take is started and
# stopped with the record hot key (Ctrl+Alt+R, sent through XTest); the program runs on after it.
# For each stage (transparent, then desktop) it prints:
#   kept       frames with a picture of their own slot, of the take's slots
#   stage      the frames a second the screen showed while the take ran (mean and lowest report)
#   finish     seconds from the stop press to the finished file's log line
#   memory     resident MB before the take, at its peak during the take and while the file was
#              finished, and 10 s after
#   cores      the processor time the program took, in cores, before the take and during it
#   load       the load average when the take ended
#   bench/app/recording/stage_take.sh [orvane binary]
# ORVANE_TAKE_CORES (default "0-3") pins the program, ORVANE_TAKE_X_CORES the X server (if
# set). ORVANE_TAKE_SECONDS (default 20) is the take's length; ORVANE_TAKE_STYLE and
# ORVANE_TAKE_EFFECT choose the era (office98) and effect (crt); ORVANE_TAKE_STAGES (default
# "alpha desktop") names the stages taken. The program's logs and takes are kept in the folder
# ORVANE_TAKE_LOGS names, if any. ORVANE_TAKE_DURING is a command run as the take starts, with
# the program's process id in ORVANE_PID (a profiler, say). ORVANE_TAKE_BUSY=N runs N busy loops
# pinned to the program's cores for the whole run, as other programs sharing them would.
# The busy-machine measure of a transparent take:
#   ORVANE_TAKE_X_CORES=4 ORVANE_TAKE_BUSY=4 ORVANE_TAKE_STAGES=alpha bench/app/recording/stage_take.sh
# Needs Xvfb, xdotool and ffmpeg (all installed by scripts/install-deps).
set -uo pipefail
cd "$(dirname "$0")/../../.."
program=${1:-build/release/orvane}
cores=${ORVANE_TAKE_CORES:-0-3}
seconds=${ORVANE_TAKE_SECONDS:-20}
style=${ORVANE_TAKE_STYLE:-office98}
effect=${ORVANE_TAKE_EFFECT:-crt}
display=${ORVANE_TAKE_DISPLAY:-:96}
work=$(mktemp -d)
${ORVANE_TAKE_X_CORES:+taskset -c $ORVANE_TAKE_X_CORES} Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pid=""
busy=()
for _ in $(seq 1 "${ORVANE_TAKE_BUSY:-0}"); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy+=($!)
done
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  for b in "${busy[@]}"; do kill "$b" 2>/dev/null; done
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1

# A busy 1280×720 clip: moving test patterns with a counter, so every frame differs.
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "mandelbrot=size=1280x720:rate=30" \
  -filter_complex "[0:v][1:v]blend=all_mode=average,format=yuv420p" -t 30 -c:v libx264 -preset veryfast \
  "$work/clip.mp4" || { echo "stage_take: could not make the clip"; exit 1; }

# The screen's frames a second in the status lines read on standard input: mean and lowest.
rates() {
  sed -nE 's/^mode=.* screen=([0-9.]+)fps.*/\1/p' |
    awk '{ s += $1; n++; if (min == "" || $1 < min) min = $1 } END { if (n) printf "%.1f (lowest %.1f, %d reports)", s / n, min, n; else print "none" }'
}
# The process's processor seconds so far (user and system, all threads).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null; }
# Cores used between two readings of cpu() taken $3 milliseconds apart.
cores() { awk -v a="$1" -v b="$2" -v ms="$3" 'BEGIN { if (ms > 0) printf "%.1f", (b - a) * 1000 / ms; else print "?" }'; }
rss() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null; }
now() { echo $(( $(date +%s%N) / 1000000 )); }  # milliseconds
# Waits up to $2 seconds for a log line matching $1; prints nothing, fails on time-out.
wait_for() {
  local until=$(( $(now) + $2 * 1000 ))
  while ! grep -qE "$1" "$log"; do
    [ "$(now)" -gt "$until" ] && return 1
    sleep 0.1
  done
}

take() {  # stage
  local out="$work/run-$1"
  mkdir -p "$out/home" "$out/config/Orvane"
  log="$out/log"
  # The stage is a stored take setting, as the user leaves it in the take setup: the command
  # line's take switches hold only for a timed take or an opened setup.
  local stored
  stored=$(printf '{"stage":"%s","asksScreen":false}' "$1" | base64 -w0)
  printf '{"recordSettings":{"$data":"%s"}}\n' "$stored" >"$out/config/Orvane/defaults.json"
  HOME="$out/home" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" XDG_CACHE_HOME="$out/cache" \
    MESA_SHADER_CACHE_DIR="$work/shaders" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    taskset -c "$cores" "$program" --video "$work/clip.mp4" --style "$style" --effect "$effect" \
    --screen-fps --log >"$log" 2>&1 &
  pid=$!
  # The shaders are built on a first start; then the stage runs a while before the take.
  if ! wait_for '^mode=' 600; then echo "stage_take: $1: no status line"; return; fi
  # On a busy machine the effect's programs may still be building: the stage is measured once
  # they run.
  if [ -n "$effect" ] && ! wait_for '^effects: working size' 600; then
    echo "stage_take: $1: the effect never started"; return
  fi
  local settled_line
  settled_line=$(wc -l <"$log")
  local idle_cpu idle_at
  idle_cpu=$(cpu "$pid"); idle_at=$(now)
  sleep 8
  local idle_cores
  idle_cores=$(cores "$idle_cpu" "$(cpu "$pid")" $(( $(now) - idle_at )))
  local before peak=0 m
  before=$(rss "$pid")
  local idle
  idle=$(sed -n "$((settled_line + 1)),\$p" "$log" | rates)
  DISPLAY="$display" xdotool key ctrl+alt+r
  # The take setup asks for a screen when the settings say so: Return starts on the stage's.
  if ! wait_for '^record: starting' 4; then
    DISPLAY="$display" xdotool key Return
    wait_for '^record: starting' 20 || { echo "stage_take: $1: the take did not start"; kill "$pid"; pid=""; return; }
  fi
  local started_line
  started_line=$(grep -nE '^record: starting' "$log" | head -1 | cut -d: -f1)
  # A command to watch the take with (a profiler, say), given the program's process id.
  [ -n "${ORVANE_TAKE_DURING:-}" ] && ORVANE_PID=$pid bash -c "$ORVANE_TAKE_DURING" &
  local take_cpu take_at
  take_cpu=$(cpu "$pid"); take_at=$(now)
  local end=$(( $(now) + seconds * 1000 ))
  while [ "$(now)" -lt "$end" ]; do
    m=$(rss "$pid"); [ "${m:-0}" -gt "$peak" ] && peak=$m
    sleep 0.5
  done
  local take_cores
  take_cores=$(cores "$take_cpu" "$(cpu "$pid")" $(( $(now) - take_at )))
  local stop_line
  stop_line=$(wc -l <"$log")
  local pressed
  pressed=$(now)
  DISPLAY="$display" xdotool key ctrl+alt+r
  local finish=none finishing=0
  local until=$(( pressed + 120000 ))
  # The backlog is encoded after the stop: memory is watched until the file is finished.
  while ! grep -qE '^record: [0-9]+ frames \(' "$log" && [ "$(now)" -le "$until" ]; do
    m=$(rss "$pid"); [ "${m:-0}" -gt "$finishing" ] && finishing=$m
    sleep 0.1
  done
  if grep -qE '^record: [0-9]+ frames \(' "$log"; then
    finish=$(awk -v ms=$(( $(now) - pressed )) 'BEGIN { printf "%.2f", ms / 1000 }')
  fi
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  sleep 10
  local after
  after=$(rss "$pid")
  local kept dropped
  read -r kept dropped < <(sed -nE 's/^record: ([0-9]+) frames \(([0-9]+) dropped\).*/\1 \2/p' "$log" | tail -1)
  local fps
  fps=$(sed -n "${started_line},${stop_line}p" "$log" | rates)
  printf '%-8s kept %s/%s  stage %s fps (before the take %s)  finish %s s  memory %s → %s (finishing %s) → %s MB  cores %s → %s  load %s\n' \
    "$1" "${kept:-0}" "$(( ${kept:-0} + ${dropped:-0} ))" "$fps" "$idle" "$finish" "${before:-?}" "$peak" \
    "$finishing" "${after:-?}" "$idle_cores" "$take_cores" "$load"
  grep -E '^record: (costs|lost)' "$log" | sed 's/^/    /'
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  if [ -n "${ORVANE_TAKE_LOGS:-}" ]; then
    cp "$log" "$ORVANE_TAKE_LOGS/stage_take-$1.log"
    find "$out/home" -name '*.mov' -exec cp {} "$ORVANE_TAKE_LOGS/stage_take-$1.mov" \;
  fi
}

for stage in ${ORVANE_TAKE_STAGES:-alpha desktop}; do take "$stage"; done
