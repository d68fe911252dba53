#!/usr/bin/env bash
# Desktop takes of a real stage (stage_take.sh: footage of people walking, its sound played into
# a private sound server and recorded, the "Дискета" era, no effect) on several desktops, taken in turn round after round so that a
# change of the machine's load falls on all of them alike. Every take runs beside busy loops on
# the program's cores, as other programs sharing them would. Prints each take's line as
# stage_take.sh does, then for each desktop: the takes, the frames dropped of the slots in all
# (and the lowest and highest share of one take), the X server's and the desktop's cores and the
# load average, each the mean of the takes, and how many slots the files leave empty in their
# first 2 s (the take starting) and after.
#   bench/app/recording/desktop_takes.sh [orvane binary]
# ORVANE_TAKE_DESKTOPS (default "bare+trayer openbox+trayer openbox+picom+trayer") names the
# desktops (as ORVANE_TAKE_DESKTOP of stage_take.sh); ORVANE_TAKE_ROUNDS (default 5) the rounds;
# ORVANE_TAKE_BUSY (default 4) the busy loops; ORVANE_TAKE_CORES (default "0-3") the cores of the
# program, the X server, the desktop and the busy loops. The other ORVANE_TAKE_* settings of
# stage_take.sh hold (the clip, era, effect, the take's length, the logs' folder);
# ORVANE_TAKE_X_TRAFFIC=1 adds the program's X traffic a second, the mean of the takes.
# On a shared machine, wrap it in the measuring lock: flock /work/measure.lock bench/app/...
set -uo pipefail
cd "$(dirname "$0")/../../.."
program=${1:-build/release/orvane}
cores=${ORVANE_TAKE_CORES:-0-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVANE_TAKE_CORES=$cores ORVANE_TAKE_X_CORES=${ORVANE_TAKE_X_CORES:-$cores}
export ORVANE_TAKE_BUSY=${ORVANE_TAKE_BUSY:-4} ORVANE_TAKE_CLIP=${ORVANE_TAKE_CLIP:-walkers}
export ORVANE_TAKE_EFFECT=${ORVANE_TAKE_EFFECT:-none} ORVANE_TAKE_SOUND=${ORVANE_TAKE_SOUND:-1} ORVANE_TAKE_STAGES=desktop ORVANE_TAKE_CACHE=$work
desktops=${ORVANE_TAKE_DESKTOPS:-bare+trayer openbox+trayer openbox+picom+trayer}
logs=${ORVANE_TAKE_LOGS:-}

for round in $(seq 1 "${ORVANE_TAKE_ROUNDS:-5}"); do
  for desktop in $desktops; do
    [ -n "$logs" ] && export ORVANE_TAKE_LOGS="$logs/$round-$desktop" && mkdir -p "$ORVANE_TAKE_LOGS"
    line=$(ORVANE_TAKE_DESKTOP=$desktop bash bench/app/recording/stage_take.sh "$program" 2>&1 |
      grep -E '^desktop |^stage_take:|X traffic|empty slots' | tr -s ' \n' ' ')
    printf '%d %-24s %s\n' "$round" "$desktop" "$line"
    printf '%s %s\n' "$desktop" "$line" >>"$work/lines"
  done
done

echo
for desktop in $desktops; do
  awk -v d="$desktop" '$1 == d && / kept /' "$work/lines" |
    sed -nE 's/^[^ ]+ desktop +kept ([0-9]+)\/([0-9]+).*\(X ([0-9.]+), desktop ([0-9.]+)\) +load ([0-9.]+)[^X]*(X traffic a second: program ([0-9]+) requests \(([0-9]+) waited for\), ([0-9]+) events)?.*/\1 \2 \3 \4 \5 \7 \8 \9/p' |
    paste -d' ' - <(awk -v d="$desktop" '$1 == d && / kept /' "$work/lines" |
      sed -E 's/.*empty slots in the file: ([0-9]+) in its first 2 s, ([0-9]+) after.*/\1 \2/; t; s/.*/- -/') |
    awk -v d="$desktop" '{ early += $(NF - 1); later += $NF; $(NF - 1) = $NF = ""; $0 = $0
                           kept += $1; slots += $2; x += $3; w += $4; load += $5; n++
                           if (NF == 8) { rq += $6; rt += $7; ev += $8; counted++ }
                           p = ($2 - $1) * 100 / ($2 ? $2 : 1); if (n == 1 || p < lo) lo = p; if (n == 1 || p > hi) hi = p }
      END { if (!n) { printf "%-24s no takes\n", d; exit }
            printf "%-24s %d takes  dropped %d of %d slots (%.1f %%, one take %.1f–%.1f %%)  X %.2f cores  desktop %.2f cores  load %.1f",
                   d, n, slots - kept, slots, (slots - kept) * 100 / (slots ? slots : 1), lo, hi, x / n, w / n, load / n
            printf "  empty slots in the files: %d in their first 2 s, %d after", early, later
            if (counted) printf "  program X traffic a second: %.0f requests, %.0f round trips, %.0f events", rq / counted, rt / counted, ev / counted
            printf "\n" }'
done
