#!/usr/bin/env bash
# What the standalone program's open window costs at rest: the program runs
# on a virtual X display with nothing playing, and after it has settled its
# process's CPU time is read over a stretch of seconds, in all and by thread.
#
# idle-window.sh [seconds] [program]
#   seconds   how long to measure (default 20)
#   program   the standalone program to measure (default: the one built here)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

duree="${1:-20}"
programme="${2:-}"
if [ -z "$programme" ]; then
    configurer_sans_essais "$construction"
    cmake --build "$construction" -j "$jobs" --target Ombrelle_Standalone
    programme="$construction/processor/Ombrelle_artefacts/Release/Standalone/Ombrelle"
fi
command -v xvfb-run >/dev/null || { echo "idle-window.sh needs xvfb-run (scripts/install-deps.sh test)" >&2; exit 2; }

# A home of its own, so that no saved audio device or window state of the
# user's changes what is measured.
maison="$(mktemp -d)"
trap 'rm -rf "$maison"' EXIT

# Inside the display's session: start the program, let it settle, then read
# /proc before and after (ticks of 1/CLK_TCK s; utime and stime are fields 14
# and 15, counted after the command name, which may hold spaces).
export duree programme
HOME="$maison" xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    "$programme" >/dev/null 2>&1 &
    pid=$!
    sleep 8
    temps() { sed "s/.*) //" "$1" | awk "{ print \$12 + \$13 }"; }
    fils() { for t in /proc/$pid/task/*; do echo "$(basename "$t") $(temps "$t/stat") $(tr " " "_" <"$t/comm")"; done | sort; }
    avant=$(temps /proc/$pid/stat); fils >"$HOME/avant"
    sleep "$duree"
    apres=$(temps /proc/$pid/stat); fils >"$HOME/apres"
    kill $pid; wait $pid 2>/dev/null || true
    hz=$(getconf CLK_TCK)
    echo "process: $((apres - avant)) ticks in $duree s ($(awk -v t=$((apres - avant)) -v d="$duree" -v hz="$hz" "BEGIN { printf \"%.2f\", 100 * t / hz / d }") % of one core)"
    join "$HOME/avant" "$HOME/apres" | awk "{ printf \"  %-20s %d\n\", \$5, \$4 - \$2 }"
'
