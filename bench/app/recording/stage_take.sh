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
#   cores      the processor time the program took, in cores, before the take and during it;
#              beside it the X server's and the desktop's (window manager, compositor, tray)
#              during the take
#   load       the load average when the take ended
# and below it the take's costs and losses from the program's log, and where the file leaves
# slots empty (in its first 2 s or after).
#   bench/app/recording/stage_take.sh [orvane binary]
# ORVANE_TAKE_CORES (default "0-3") pins the program, ORVANE_TAKE_X_CORES the X server (if
# set). ORVANE_TAKE_SECONDS (default 20) is the take's length; ORVANE_TAKE_STYLE and
# ORVANE_TAKE_EFFECT choose the era (office98) and effect (crt; "none" for none);
# ORVANE_TAKE_STAGES (default "alpha desktop") names the stages taken. The program's logs and takes are kept in the folder
# ORVANE_TAKE_LOGS names, if any. ORVANE_TAKE_DURING is a command run as the take starts, with
# the program's process id in ORVANE_PID (a profiler, say). ORVANE_TAKE_BUSY=N runs N busy loops
# pinned to the program's cores for the whole run, as other programs sharing them would.
# ORVANE_TAKE_DESKTOP (default "bare") is the desktop around the program, started on the Xvfb
# before it and pinned to the program's cores: "bare", or a "+"-joined list of openbox, picom,
# xcompmgr and trayer (a tray at the screen's bottom edge), say "openbox+picom+trayer".
# ORVANE_TAKE_SOUND=1 gives the program a private sound server (pulseaudio with a null sink):
# the video's sound plays and the take records it as the system's sound.
# ORVANE_TAKE_FOR=S keeps taking takes of the same length, one after another, until S seconds have
# passed since the first began, and counts the status lines that said the picture had stopped
# (camera=0.0fps), with a video on the stage the seconds it delivered nothing. The looping-video
# measure: ORVANE_TAKE_FOR=600 ORVANE_TAKE_BUSY=4 ORVANE_TAKE_SOUND=1 ORVANE_TAKE_EFFECT=none
# ORVANE_TAKE_STAGES=desktop ORVANE_TAKE_CLIP=loop720 bench/app/recording/stage_take.sh
# ORVANE_TAKE_X_TRAFFIC=1 puts a counter of X traffic between the X server and everything else
# (the bench program orvane_bench_x_traffic of build/release) and prints the requests, the
# requests waited for (round trips) and the events a second of the program and of the others
# during the take.
# ORVANE_TAKE_SCREEN (default 1920x1080) is the X screen's size and ORVANE_TAKE_FPS (default 30)
# the take's frames a second.
# ORVANE_TAKE_CLIP is the video on the stage: "busy" (the default: patterns moving all over),
# "walkers" (two figures crossing a still picture, with a sound track, as footage of people
# walking), "loop720" (an 11 s 1280×720 loop at 24 fps with AC-3 sound), or the path of a video file.
# The busy-machine measure of a transparent take:
#   ORVANE_TAKE_X_CORES=4 ORVANE_TAKE_BUSY=4 ORVANE_TAKE_STAGES=alpha bench/app/recording/stage_take.sh
# Desktop takes by desktop, alternating, many rounds: bench/app/recording/desktop_takes.sh.
# Needs Xvfb, xdotool and ffmpeg, and for the desktops and the sound openbox, picom, xcompmgr,
# trayer and pulseaudio (all installed by scripts/install-deps).
set -uo pipefail
cd "$(dirname "$0")/../../.."
program=${1:-build/release/orvane}
cores=${ORVANE_TAKE_CORES:-0-3}
seconds=${ORVANE_TAKE_SECONDS:-20}
style=${ORVANE_TAKE_STYLE:-office98}
effect=${ORVANE_TAKE_EFFECT:-crt}
[ "$effect" = none ] && effect=""
display=${ORVANE_TAKE_DISPLAY:-:96}
work=$(mktemp -d)
${ORVANE_TAKE_X_CORES:+taskset -c $ORVANE_TAKE_X_CORES} Xvfb "$display" -screen 0 "${ORVANE_TAKE_SCREEN:-1920x1080}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pid=""
pulse=""
counter=""
desktop=()
busy=()
for _ in $(seq 1 "${ORVANE_TAKE_BUSY:-0}"); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy+=($!)
done
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  for b in "${busy[@]}"; do kill "$b" 2>/dev/null; done
  for d in "${desktop[@]}" $pulse $counter; do kill "$d" 2>/dev/null; done
  [ -n "$counter" ] && rm -f "/tmp/.X11-unix/X${display#:}"
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1

# Everything else reaches the X server through the traffic counter, when asked.
if [ "${ORVANE_TAKE_X_TRAFFIC:-0}" = 1 ]; then
  counted=":$(( ${display#:} + 50 ))"
  taskset -c "$cores" build/release/bench/orvane_bench_x_traffic "${counted#:}" "${display#:}" "$work/traffic" &
  counter=$!
  for _ in $(seq 1 50); do [ -S "/tmp/.X11-unix/X${counted#:}" ] && break; sleep 0.1; done
  [ -S "/tmp/.X11-unix/X${counted#:}" ] || { echo "stage_take: the X traffic counter did not start"; exit 1; }
  display=$counted
fi

# The desktop: each part started once the one before has had a second to come up.
for part in $(tr '+' ' ' <<<"${ORVANE_TAKE_DESKTOP:-bare}"); do
  case $part in
    bare) continue ;;
    openbox) command=(openbox --sm-disable) ;;
    picom) command=(picom --backend xrender) ;;
    xcompmgr) command=(xcompmgr) ;;
    trayer) command=(trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true) ;;
    *) echo "stage_take: unknown desktop part $part"; exit 1 ;;
  esac
  DISPLAY="$display" taskset -c "$cores" "${command[@]}" >/dev/null 2>&1 &
  desktop+=($!)
  sleep 1
  kill -0 "${desktop[-1]}" 2>/dev/null || { echo "stage_take: $part did not start"; exit 1; }
done

sound=()
if [ "${ORVANE_TAKE_SOUND:-0}" = 1 ]; then
  taskset -c "$cores" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
    --system=no --disable-shm=yes --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse" \
    --load="module-null-sink sink_name=take_sink" >/dev/null 2>&1 &
  pulse=$!
  for _ in $(seq 1 100); do [ -S "$work/pulse" ] && break; sleep 0.1; done
  [ -S "$work/pulse" ] || { echo "stage_take: the sound server did not start"; exit 1; }
  sound=(PULSE_SERVER="unix:$work/pulse")
fi

clip=${ORVANE_TAKE_CLIP:-busy}
# A made clip is kept in the folder ORVANE_TAKE_CACHE names, if any, and made there once.
made="${ORVANE_TAKE_CACHE:-$work}/$clip.mp4"
case $clip in
  busy | walkers | loop720) [ -f "$made" ] && clip=$made ;;
esac
case $clip in
  busy)
    # A busy 1280×720 clip: moving test patterns with a counter, so every frame differs.
    clip=$made
    ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "mandelbrot=size=1280x720:rate=30" \
      -filter_complex "[0:v][1:v]blend=all_mode=average,format=yuv420p" -t 30 -c:v libx264 -preset veryfast \
      "$work/made.mp4" && mv "$work/made.mp4" "$clip" || { echo "stage_take: could not make the clip"; exit 1; }
    ;;
  walkers)
    # Footage of people walking: two figures cross a still, blurred scene, with sound.
    clip=$made
    ffmpeg -v error -f lavfi -i "smptehdbars=size=1280x720:rate=30" -f lavfi -i "testsrc2=size=120x300:rate=30" \
      -f lavfi -i "mandelbrot=size=100x260:rate=30" -f lavfi -i "sine=frequency=220:beep_factor=4:sample_rate=48000" \
      -filter_complex "[0:v]boxblur=8[bg];[bg][1:v]overlay=x='mod(t*90,1400)-120':y=380:eval=frame[a];[a][2:v]overlay=x='1280-mod(t*60+300,1400)':y=420:eval=frame,format=yuv420p[v]" \
      -map "[v]" -map 3:a -t 30 -c:v libx264 -preset veryfast -c:a aac "$work/made.mp4" &&
      mv "$work/made.mp4" "$clip" || { echo "stage_take: could not make the clip"; exit 1; }
    ;;
  loop720)
    # A short loop: 11 s of 1280×720 at 24 fps with an AC-3 sound track, so passes restart often.
    clip=$made
    ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=24" -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000" \
      -t 11 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a ac3 "$work/made.mp4" &&
      mv "$work/made.mp4" "$clip" || { echo "stage_take: could not make the clip"; exit 1; }
    ;;
  *) [ -f "$clip" ] || { echo "stage_take: no video $clip"; exit 1; } ;;
esac

# The screen's frames a second in the status lines read on standard input: mean and lowest.
rates() {
  sed -nE 's/^mode=.* screen=([0-9.]+)fps.*/\1/p' |
    awk '{ s += $1; n++; if (min == "" || $1 < min) min = $1 } END { if (n) printf "%.1f (lowest %.1f, %d reports)", s / n, min, n; else print "none" }'
}
# The process's processor seconds so far (user and system, all threads).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null; }
# Cores used between two readings of cpu() taken $3 milliseconds apart.
cores() { awk -v a="$1" -v b="$2" -v ms="$3" 'BEGIN { if (ms > 0) printf "%.2f", (b - a) * 1000 / ms; else print "?" }'; }
# The processor seconds of the desktop's programs together.
desktop_cpu() {
  local d sum=0
  for d in "${desktop[@]}"; do sum=$(awk -v a="$sum" -v b="$(cpu "$d")" 'BEGIN { printf "%.2f", a + b }'); done
  echo "$sum"
}
# Where the file's frames leave slots of the take's 30 a second empty: in its first 2 s (the
# take starting) and after.
gaps() {
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$1" | sort -g |
    awk 'NR > 1 { n = int(($1 - last) * 30 + 0.5) - 1; if (n > 0) { if ($1 < 2) early += n; else later += n } }
         { last = $1 } END { printf "    empty slots in the file: %d in its first 2 s, %d after\n", early, later }'
}
# The X traffic of the take (the counter's two reports, at its start and end) of the program
# ($1) and of the others, by process, a second over $2 milliseconds.
traffic() {
  awk -v pid="$1" -v ms="$2" '
    $1 == "end" { report++; n = 0; next }
    $1 == "connection" { n++; who[n] = $2; for (k = 3; k <= 5; k++) count[report, n, k] = $k; last = n }
    END {
      s = ms / 1000
      if (s <= 0) exit
      for (i = 1; i <= last; i++) for (k = 3; k <= 5; k++) {
        d = count[1, i, k] - count[0, i, k]
        if (who[i] == pid) ours[k] += d; else { theirs[k] += d; if (k == 3) by[who[i]] += d } }
      for (p in by) if (by[p] / s >= 1) {
        name = p; if ((getline line < ("/proc/" p "/comm")) > 0) name = line
        close("/proc/" p "/comm"); list = list sprintf("%s%s %.0f", list == "" ? "" : ", ", name, by[p] / s) }
      printf "    X traffic a second: program %.0f requests (%.0f waited for), %.0f events; others %.0f requests%s, %.0f events\n",
             ours[3] / s, ours[4] / s, ours[5] / s, theirs[3] / s, list == "" ? "" : " (" list ")", theirs[5] / s }' "$work/traffic"
}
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

# Takes on, one after another like the first, until $1 seconds have passed since the first began
# (at $2 ms), then tells how many status lines since line $3 said the picture had stopped
# (camera=0.0fps): of them all, and of those while a take ran.
takes_for() {
  local until=$(( $2 + $1 * 1000 )) takes=1 done_count
  while [ "$(now)" -lt "$until" ]; do
    done_count=$(grep -cE '^record: [0-9]+ frames \(' "$log")
    DISPLAY="$display" xdotool key ctrl+alt+r
    sleep 1
    local next=$(( $(now) + seconds * 1000 ))
    [ "$next" -gt "$until" ] && next=$until
    while [ "$(now)" -lt "$next" ]; do sleep 0.5; done
    DISPLAY="$display" xdotool key ctrl+alt+r
    local waited=$(( $(now) + 120000 ))
    while [ "$(grep -cE '^record: [0-9]+ frames \(' "$log")" -le "$done_count" ] && [ "$(now)" -le "$waited" ]; do
      sleep 0.2
    done
    takes=$((takes + 1))
  done
  sed -n "$(($3 + 1)),\$p" "$log" | awk -v takes="$takes" -v s="$1" '
    /^record: starting/ { taking = 1 }
    /^record: [0-9]+ frames \(/ { taking = 0 }
    /^mode=/ { n++; if (taking) t++; if ($0 ~ / camera=0\.0fps /) { z++; if (taking) zt++ } }
    END { printf "    camera=0.0fps in %d of %d status lines (%d of %d during takes), %d takes in %d s\n", z, n, zt, t, takes, s }'
}

take() {  # stage
  local out="$work/run-$1"
  mkdir -p "$out/home" "$out/config/Orvane" "$out/runtime"
  # A runtime folder of its own for the display's instance lock: a program of another run on the
  # same display number, still quitting, would otherwise refuse this one.
  chmod 700 "$out/runtime"
  log="$out/log"
  # The stage is a stored take setting, as the user leaves it in the take setup: the command
  # line's take switches hold only for a timed take or an opened setup.
  local stored
  stored=$(printf '{"stage":"%s","asksScreen":false,"fps":%d}' "$1" "${ORVANE_TAKE_FPS:-30}" | base64 -w0)
  printf '{"recordSettings":{"$data":"%s"}}\n' "$stored" >"$out/config/Orvane/defaults.json"
  env HOME="$out/home" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" XDG_CACHE_HOME="$out/cache" \
    XDG_RUNTIME_DIR="$out/runtime" MESA_SHADER_CACHE_DIR="$work/shaders" DISPLAY="$display" QT_QPA_PLATFORM=xcb "${sound[@]}" \
    taskset -c "$cores" "$program" --video "$clip" --style "$style" ${effect:+--effect "$effect"} \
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
  local take_cpu take_at x_cpu desk_cpu
  take_cpu=$(cpu "$pid"); x_cpu=$(cpu "$xvfb"); desk_cpu=$(desktop_cpu); take_at=$(now)
  [ -n "$counter" ] && : >"$work/traffic" && kill -USR1 "$counter"
  local end=$(( $(now) + seconds * 1000 ))
  while [ "$(now)" -lt "$end" ]; do
    m=$(rss "$pid"); [ "${m:-0}" -gt "$peak" ] && peak=$m
    sleep 0.5
  done
  local take_cores x_cores desk_cores took
  took=$(( $(now) - take_at ))
  [ -n "$counter" ] && kill -USR1 "$counter"
  take_cores=$(cores "$take_cpu" "$(cpu "$pid")" "$took")
  x_cores=$(cores "$x_cpu" "$(cpu "$xvfb")" "$took")
  desk_cores=$(cores "$desk_cpu" "$(desktop_cpu)" "$took")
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
  printf '%-8s kept %s/%s  stage %s fps (before the take %s)  finish %s s  memory %s → %s (finishing %s) → %s MB  cores %s → %s (X %s, desktop %s)  load %s\n' \
    "$1" "${kept:-0}" "$(( ${kept:-0} + ${dropped:-0} ))" "$fps" "$idle" "$finish" "${before:-?}" "$peak" \
    "$finishing" "${after:-?}" "$idle_cores" "$take_cores" "$x_cores" "$desk_cores" "$load"
  grep -E '^record: (costs|lost)' "$log" | sed 's/^/    /'
  local movie
  movie=$(find "$out/home" -name '*.mov' | head -1)
  [ -n "$movie" ] && gaps "$movie"
  [ -n "$counter" ] && traffic "$pid" "$took"
  [ -n "${ORVANE_TAKE_FOR:-}" ] && takes_for "$ORVANE_TAKE_FOR" "$take_at" "$settled_line"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  if [ -n "${ORVANE_TAKE_LOGS:-}" ]; then
    cp "$log" "$ORVANE_TAKE_LOGS/stage_take-$1.log"
    find "$out/home" -name '*.mov' -exec cp {} "$ORVANE_TAKE_LOGS/stage_take-$1.mov" \;
  fi
}

for stage in ${ORVANE_TAKE_STAGES:-alpha desktop}; do take "$stage"; done
