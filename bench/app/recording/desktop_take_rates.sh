#!/usr/bin/env bash
# Desktop takes of a moving stage at the sizes and rates that cost the most, each as
# stage_take.sh makes it (default quality: every file 1920×1080; no effect; the program pinned
# to four cores): a 1920×1080 screen at 30 fps, a 3840×2160 screen at 30 fps, and a 1920×1080
# screen at 60 fps with a clip of 60 pictures a second. For each it prints the take's line, then
#   dropped          slots of the take without a picture of their own, of all its slots
#   new a second     complete grabs (the screen changed since the grab before) a second, and
#                    the file's pictures that differ from the last such one by more than the
#                    encoding's noise (FFmpeg's mpdecimate), a second
#   grab + convert   the mean cost of a frame's grab (the capture's copy) and its conversion
#                    into the file's pixels, from the take's own "record: costs" line
# and at the end the figures the targets name: the drops of the 4K and the 60 fps takes, the new
# pictures a second of the 60 fps take, and the grab and conversion of a 4K frame as a multiple
# of a 1080p frame's.
#   bench/app/recording/desktop_take_rates.sh [orvane binary]
# ORVANE_TAKE_CORES (default "0-3"), ORVANE_TAKE_SECONDS (default 20) and the other settings of
# stage_take.sh hold. On a shared machine, wrap it in the measuring lock:
#   flock /work/measure.lock bench/app/recording/desktop_take_rates.sh
set -uo pipefail
cd "$(dirname "$0")/../../.."
program=${1:-build/release/orvane}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVANE_TAKE_STAGES=desktop ORVANE_TAKE_EFFECT=${ORVANE_TAKE_EFFECT:-none} ORVANE_TAKE_CACHE=$work
seconds=${ORVANE_TAKE_SECONDS:-20}

# A clip whose every one of 60 pictures a second differs: the 60 fps take has that many to grab.
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=60" -t 30 -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p "$work/moving60.mp4" || { echo "desktop_take_rates: could not make the clip"; exit 1; }

# name screen fps clip
takes=("1080p30 1920x1080 30 busy" "4K30 3840x2160 30 busy" "1080p60 1920x1080 60 $work/moving60.mp4")
for take in "${takes[@]}"; do
  read -r name screen fps clip <<<"$take"
  mkdir -p "$work/$name"
  out=$(ORVANE_TAKE_SCREEN=$screen ORVANE_TAKE_FPS=$fps ORVANE_TAKE_CLIP=$clip ORVANE_TAKE_LOGS="$work/$name" \
    bash bench/app/recording/stage_take.sh "$program" 2>&1)
  # The file's new pictures a second of the take: a repeat encoded again differs only by noise.
  distinct=none
  if [ -f "$work/$name/stage_take-desktop.mov" ]; then
    distinct=$(ffmpeg -v error -i "$work/$name/stage_take-desktop.mov" -map 0:v -vf mpdecimate -f framemd5 - |
      awk -v seconds="$seconds" '!/^#/ { n++ } END { printf "%.1f", n / seconds }')
  fi
  echo "$name: $(grep -E '^desktop |^stage_take:' <<<"$out" | tr -s ' ')"
  grep -E '^ +record: costs' <<<"$out"
  figures=$(awk -v name="$name" -v fps="$fps" -v seconds="$seconds" '
    /^desktop +kept/ { split($3, k, "/"); kept = k[1]; slots = k[2] }
    /record: costs/ {
      if (match($0, /grab [0-9.]+\/[0-9.]+ ms ×[0-9]+/)) { split(substr($0, RSTART + 5, RLENGTH - 5), g, "[/ ×]+"); grab = g[1]; grabs = g[4] }
      if (match($0, /convert [0-9.]+\//)) convert = substr($0, RSTART + 8, RLENGTH - 9)
    }
    END {
      if (slots == "") { print name " none"; exit }
      printf "%s %d %d %.1f %.2f %.2f\n", name, slots - kept, slots, grabs / seconds, grab, convert
    }' <<<"$out")
  echo "$figures" >>"$work/figures"
  read -r _ dropped slots rate grab convert <<<"$figures"
  [ "$dropped" = none ] && { echo "    no figures"; continue; }
  echo "$name $distinct" >>"$work/distinct"
  printf '    dropped %s of %s slots  new a second %s (in the file %s)  grab + convert %s + %s ms  load %s\n' \
    "$dropped" "$slots" "$rate" "$distinct" "$grab" "$convert" "$(cut -d' ' -f1-3 /proc/loadavg)"
done

echo
awk 'FILENAME == ARGV[1] { distinct[$1] = $2; next }
  { dropped[$1] = $2; slots[$1] = $3; rate[$1] = $4; cost[$1] = $5 + $6 }
  END {
    printf "4K30 dropped %s of %s slots (target 0)\n", dropped["4K30"], slots["4K30"]
    printf "1080p60 dropped %s of %s slots (target 0), new pictures a second %s, in the file %s (target at least 55)\n",
           dropped["1080p60"], slots["1080p60"], rate["1080p60"], distinct["1080p60"]
    if (cost["1080p30"] > 0)
      printf "grab + convert a frame: 1080p %.2f ms, 4K %.2f ms, 4K / 1080p %.2f (target at most 4.5)\n",
             cost["1080p30"], cost["4K30"], cost["4K30"] / cost["1080p30"]
  }' "$work/distinct" "$work/figures"
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
