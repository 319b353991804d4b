#!/usr/bin/env bash
# The engine's benchmark grid on every generator this processor runs, written
# as Markdown tables for the README: every case at every rate and block size,
# timed (CPU time per stereo frame, the median of repeated runs with the
# fastest, pinned to one core) and counted under callgrind (instructions per
# stereo frame, the figure of record), with the realtime factor; and the
# plug-in's own per-block cost where a processor benchmark is built.
#
# benchmarks.sh [--quick] [tables.md]
#   --quick     one short repetition, and short counts in blocks of 256 only:
#               checks that everything runs and what the tables look like, in
#               a minute or two; not a measure
#   tables.md   where the tables go (default: benchmarks.md in the build folder)
# OMBRELLE_BENCH_CPU: the core to pin to (default: the last one).
# OMBRELLE_BENCH_REPETITIONS (10) and OMBRELLE_BENCH_MIN_TIME (0.2 seconds a
# repetition): the timings' runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rapide=0
sortie=""
for a in "$@"; do
    case "$a" in
    --quick) rapide=1 ;;
    -*)
        echo "usage: benchmarks.sh [--quick] [tables.md]" >&2
        exit 2
        ;;
    *) sortie="$a" ;;
    esac
done
sortie="${sortie:-$construction/benchmarks.md}"

if [ "$rapide" = 1 ]; then
    repetitions=1
    duree=0.01
    # Two of the four-settings case's switches; valgrind's start and the
    # warm-up take most of a count's time, so only one block size.
    trames=8192
    blocsComptes=(256)
else
    repetitions="${OMBRELLE_BENCH_REPETITIONS:-10}"
    duree="${OMBRELLE_BENCH_MIN_TIME:-0.2}"
    # Six of the four-settings case's switches, a whole number of blocks of
    # every size.
    trames=49152
fi

debut=$(date +%s)
"$racine/scripts/install-deps.sh" bench

echo "== building the benchmarks (release)"
if [ -f "$construction/CMakeCache.txt" ]; then
    configurer "$construction" -DOMBRELLE_BENCH=ON
else
    configurer "$construction" -DOMBRELLE_TESTS=OFF -DOMBRELLE_BENCH=ON
fi

# The plug-in's per-block cost comes from a benchmark named BM_Processeur...,
# in whichever benchmark program declares it.
cibles=(ombrelle_bench_engine ombrelle_bench_engine_instructions)
cibleProcesseur=""
while IFS= read -r source; do
    cible="$(awk -v f="$(basename "$source")" 'BEGIN { RS = "ombrelle_bench[(]" }
        NR > 1 && index($0, f) { split($0, m, /[ \t\n)]/); print m[1]; exit }' "$(dirname "$source")/CMakeLists.txt")"
    if [ -n "$cible" ]; then
        cibleProcesseur="$cible"
        break
    fi
done < <(grep -rl --include='*.cpp' 'BM_Processeur' "$racine/bench" || true)
if [ -n "$cibleProcesseur" ] && [ "$cibleProcesseur" != ombrelle_bench_engine ]; then
    cibles+=("$cibleProcesseur")
fi
cmake --build "$construction" -j "$jobs" --target "${cibles[@]}"

banc="$construction/bench/engine/ombrelle_bench_engine"
instructions="$construction/bench/engine/ombrelle_bench_engine_instructions"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
donnees="$travail/donnees"
notes="$travail/notes"
: >"$donnees"
: >"$notes"

# The grid itself (generators, cases, rates, blocks) comes from the programs.
"$instructions" --grid >"$travail/grille"
mapfile -t noyaux < <(awk '$1 == "generator" && $4 == "yes" { print $2 }' "$travail/grille")
awk '$1 == "generator" && $4 != "yes" {
    r = ""; for (i = 5; i <= NF; ++i) r = r " " $i
    print "- " $3 ": skipped," r "." }' "$travail/grille" >>"$notes"
mapfile -t cas < <(awk '$1 == "case" { print $2 }' "$travail/grille")
mapfile -t frequences < <(awk '$1 == "rate" { print $2 }' "$travail/grille")
mapfile -t blocs < <(awk '$1 == "block" { print $2 }' "$travail/grille")
if [ "$rapide" = 0 ]; then
    blocsComptes=("${blocs[@]}")
fi

coeur="${OMBRELLE_BENCH_CPU:-$(($(nproc) - 1))}"
epingle=(taskset -c "$coeur")
if ! taskset -c "$coeur" true 2>/dev/null; then
    epingle=()
    echo "- Timings not pinned: taskset cannot place this process on core $coeur." >>"$notes"
fi

# The runs of a Google Benchmark JSON report, one line each:
# <name> <seconds per stereo frame or -> <CPU time> <time unit>; a run that
# reported an error (a generator it cannot run, say) is left out.
runs() {
    awk '/"run_name":/ { split($0, q, "\""); nom = q[4]; trame = "-"; erreur = 0 }
        /"error_occurred": true/ { erreur = 1 }
        /"run_type":/ { iteration = index($0, "\"iteration\"") > 0 }
        /"cpu_time":/ { gsub(/[ ,]/, ""); split($0, v, ":"); cpu = v[2] }
        /"time_unit":/ { split($0, q, "\""); unite = q[4] }
        /"par_trame":/ { gsub(/[ ,]/, ""); split($0, v, ":"); trame = v[2] }
        /^    }/ { if (iteration && !erreur && nom != "") print nom, trame, cpu, unite; nom = "" }' "$1"
}

# The median and the fastest of every benchmark's runs: <name> <median> <min>.
medianes() {
    sort -k1,1 -k2,2g | awk '
        function fin() { if (n) print nom, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[1] }
        $1 != nom { fin(); nom = $1; n = 0 }
        { v[++n] = $2 }
        END { fin() }'
}

echo "== timings: ${repetitions} repetitions of ${duree} s each, ${epingle[*]:-not pinned}"
for n in "${noyaux[@]}"; do
    echo "-- $n"
    "${epingle[@]}" "$banc" --benchmark_filter="^BM_Moteur/$n/" --benchmark_repetitions="$repetitions" \
        --benchmark_min_time="$duree" --benchmark_display_aggregates_only=true \
        --benchmark_out="$travail/temps-$n.json" --benchmark_out_format=json >/dev/null 2>"$travail/temps-$n.err" ||
        {
            cat "$travail/temps-$n.err"
            exit 1
        }
    runs "$travail/temps-$n.json" | awk '{ print $1, $2 }' | medianes |
        awk '{ split($1, p, "/"); sub("fs:", "", p[4]); sub("bloc:", "", p[5])
            print "t", p[2], p[3], p[4], p[5], $2, $3 }' >>"$donnees"
done

# One count under callgrind; prints "i <generator> <case> <rate> <block>
# <instructions per stereo frame>", or nothing when valgrind cannot run it.
compter() {
    local n="$1" c="$2" f="$3" b="$4" journal
    journal="$travail/callgrind-$n-$c-$f-$b"
    if valgrind --tool=callgrind --toggle-collect='*blocsMesures*' --callgrind-out-file=/dev/null \
        "$instructions" "$n" "$trames" "$c" "$b" "$f" >"$journal.out" 2>"$journal.err"; then
        awk -v n="$n" -v c="$c" -v f="$f" -v b="$b" '
            FILENAME ~ /err$/ && /Collected :/ { gsub(/,/, "", $NF); compte = $NF }
            FILENAME ~ /out$/ && /stereo frames measured/ { trames = $1 }
            END { if (compte != "" && trames > 0) print "i", n, c, f, b, compte / trames }' \
            "$journal.err" "$journal.out" >"$journal.resultat"
    fi
}

if command -v valgrind >/dev/null 2>&1; then
    echo "== instruction counts: $trames stereo frames each, under callgrind, $jobs at a time"
    for n in "${noyaux[@]}"; do
        if [ "$n" = avx512 ]; then
            echo "- AVX-512: no instruction counts, valgrind cannot run its instructions." >>"$notes"
            continue
        fi
        for c in "${cas[@]}"; do
            for f in "${frequences[@]}"; do
                for b in "${blocsComptes[@]}"; do
                    while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
                        wait -n || true
                    done
                    compter "$n" "$c" "$f" "$b" &
                done
            done
        done
        echo "-- $n"
    done
    wait
    cat "$travail"/callgrind-*.resultat >>"$donnees" 2>/dev/null || true
    for r in "$travail"/callgrind-*.err; do
        [ -e "$r" ] || continue
        if [ ! -s "${r%.err}.resultat" ]; then
            echo "- callgrind gave no count for $(basename "${r%.err}" | cut -d- -f2-): $(grep -v '^==[0-9]*== *$' "$r" | tail -n 1)" >>"$notes"
        fi
    done
else
    echo "- No instruction counts: valgrind is not installed." >>"$notes"
fi

# The plug-in's own cost: every BM_Processeur run, and where its name gives a
# block size, the engine alone at that size (steady, at the rate its name
# gives or 48 kHz, on the generator the plug-in picks) taken from the grid
# above, and the difference.
processeur="$travail/processeur"
: >"$processeur"
if [ -n "$cibleProcesseur" ]; then
    echo "== the plug-in's per-block cost ($cibleProcesseur)"
    programme="$(find "$construction" -type f -perm -u+x -name "$cibleProcesseur" | head -n 1)"
    "${epingle[@]}" "$programme" --benchmark_filter='^BM_Processeur' --benchmark_repetitions="$repetitions" \
        --benchmark_min_time="$duree" --benchmark_display_aggregates_only=true \
        --benchmark_out="$travail/processeur.json" --benchmark_out_format=json >/dev/null 2>"$travail/processeur.err" ||
        {
            cat "$travail/processeur.err"
            exit 1
        }
    # Seconds per stereo frame: the benchmark's own counter, or its CPU time
    # over the block size in its name.
    runs "$travail/processeur.json" | awk '
        function secondes(u) { return u == "ns" ? 1e-9 : u == "us" ? 1e-6 : u == "ms" ? 1e-3 : 1 }
        {
            if ($2 != "-") print $1, $2
            else if (match($1, /bloc:[0-9]+/)) print $1, $3 * secondes($4) / substr($1, RSTART + 5, RLENGTH - 5)
            else if (!($1 in vu)) { vu[$1] = 1; print $1 > "/dev/stderr" }
        }' 2>"$travail/processeur-sans" | medianes >"$processeur"
    while IFS= read -r nom; do
        echo "- $nom: neither a par_trame counter nor a block size (bloc:N) in its name, so no figure per frame." >>"$notes"
    done <"$travail/processeur-sans"
else
    echo "- The plug-in's per-block cost: no benchmark named BM_Processeur... is built yet, so no table." >>"$notes"
fi

# The Markdown.
meilleur="$(awk '$1 == "generator" && $4 == "yes" { m = $2 } END { print m }' "$travail/grille")"
modele="$(LC_ALL=C lscpu 2>/dev/null | awk -F: '/^Model name/ { sub(/^[ \t]+/, "", $2); print $2; exit }')"
version="$(git -C "$racine" rev-parse --short HEAD 2>/dev/null || echo unknown)"
if [ -n "$(git -C "$racine" status --porcelain 2>/dev/null)" ]; then
    version="$version with local changes"
fi
if [ "$rapide" = 1 ]; then
    genre="a quick run (one short repetition, short counts): not a measure"
else
    genre="the median of $repetitions repetitions of at least $duree s each, the fastest in brackets"
fi
{
    echo "Measured $(date -u '+%Y-%m-%d %H:%M') UTC on ${modele:-an unknown processor} ($(nproc) cores), commit $version;"
    echo "$genre. Timings: nanoseconds of CPU time per stereo frame${epingle[*]:+, pinned to core $coeur}."
    echo "Instructions: per stereo frame under callgrind, over $trames frames after one second of warm-up$([ "$rapide" = 1 ] && echo ", in blocks of 256 only")."
    echo "Realtime factor: how many times faster than real time one stereo instance runs (median, blocks of 256)."
    echo "Ratios: of the medians (timings) or the counts; a case over the steady case at the same rate, in blocks of 256."
    echo
    awk -v meilleur="$meilleur" -v processeur="$processeur" '
        function khz(f) { return sprintf("%g kHz", f / 1000) }
        function ns(s) { return s * 1e9 < 100 ? sprintf("%.1f", s * 1e9) : sprintf("%.0f", s * 1e9) }
        function rapport(a, b) { return (a == "" || b == "" || b == 0) ? "—" : sprintf("%.2f", a / b) }
        function cellule(x) { return x == "" ? "—" : x }
        FILENAME == ARGV[1] && $1 == "generator" && $4 == "yes" { noyaux[++nn] = $2; libelle[$2] = $3 }
        FILENAME == ARGV[1] && $1 == "case" { cas[++nc] = $2; l = $3; for (i = 4; i <= NF; ++i) l = l " " $i; libelle[$2] = l }
        FILENAME == ARGV[1] && $1 == "rate" { fr[++nf] = $2 }
        FILENAME == ARGV[1] && $1 == "block" { bl[++nb] = $2 }
        FILENAME == ARGV[2] && $1 == "t" { k = $2 SUBSEP $3 SUBSEP $4 SUBSEP $5; med[k] = $6; mini[k] = $7 }
        FILENAME == ARGV[2] && $1 == "i" { ir[$2 SUBSEP $3 SUBSEP $4 SUBSEP $5] = $6 }
        END {
            for (x = 1; x <= nn; ++x) {
                n = noyaux[x]
                print "### " libelle[n] (n == meilleur ? " (the generator the plug-in picks here)" : "")
                print ""
                entete = "| case | rate |"; trait = "|---|---|"
                for (j = 1; j <= nb; ++j) { entete = entete " " bl[j] " |"; trait = trait "---|" }
                print entete " realtime factor (256) | 32 / 256 | 64 / 256 | case / steady (256) |"
                print trait "---|---|---|---|"
                for (y = 1; y <= nc; ++y) for (z = 1; z <= nf; ++z) {
                    c = cas[y]; f = fr[z]; ligne = "| " libelle[c] " | " khz(f) " |"
                    for (j = 1; j <= nb; ++j) {
                        k = n SUBSEP c SUBSEP f SUBSEP bl[j]
                        ligne = ligne " " (k in med ? ns(med[k]) " (" ns(mini[k]) ")" : "—") " |"
                    }
                    k256 = n SUBSEP c SUBSEP f SUBSEP 256
                    rf = (k256 in med && med[k256] > 0) ? sprintf("%.0f", 1 / (med[k256] * f)) : "—"
                    print ligne " " rf " | " rapport(med[n SUBSEP c SUBSEP f SUBSEP 32], med[k256]) " | " \
                        rapport(med[n SUBSEP c SUBSEP f SUBSEP 64], med[k256]) " | " \
                        rapport(med[k256], med[n SUBSEP cas[1] SUBSEP f SUBSEP 256]) " |"
                }
                print ""
                compte = 0
                for (k in ir) { split(k, p, SUBSEP); if (p[1] == n) compte = 1 }
                if (!compte) continue
                print "Instructions per stereo frame, " libelle[n] ":"
                print ""
                print entete " 32 / 256 | 64 / 256 | case / steady (256) |"
                print trait "---|---|---|"
                for (y = 1; y <= nc; ++y) for (z = 1; z <= nf; ++z) {
                    c = cas[y]; f = fr[z]; ligne = "| " libelle[c] " | " khz(f) " |"
                    for (j = 1; j <= nb; ++j) {
                        k = n SUBSEP c SUBSEP f SUBSEP bl[j]
                        ligne = ligne " " (k in ir ? sprintf("%.0f", ir[k]) : "—") " |"
                    }
                    k256 = n SUBSEP c SUBSEP f SUBSEP 256
                    print ligne " " rapport(ir[n SUBSEP c SUBSEP f SUBSEP 32], ir[k256]) " | " \
                        rapport(ir[n SUBSEP c SUBSEP f SUBSEP 64], ir[k256]) " | " \
                        rapport(ir[k256], ir[n SUBSEP cas[1] SUBSEP f SUBSEP 256]) " |"
                }
                print ""
            }
            lignes = 0
            while ((getline l < processeur) > 0) {
                if (!lignes++) {
                    print "### The plug-in around the engine"
                    print ""
                    print "Each processor benchmark; where its name gives a block size, the engine alone in that block size"
                    print "(" libelle[meilleur] ", steady, at the rate its name gives or 48 kHz, from the grid above: another"
                    print "process, so the difference is rough) and what the plug-in adds."
                    print ""
                    print "| benchmark | per stereo frame | engine alone | the plug-in adds |"
                    print "|---|---|---|---|"
                }
                split(l, p, " ")
                moteur = ""
                f = 48000
                if (match(p[1], /fs:[0-9]+/))
                    f = substr(p[1], RSTART + 3, RLENGTH - 3)
                if (match(p[1], /bloc:[0-9]+/))
                    moteur = med[meilleur SUBSEP cas[1] SUBSEP f SUBSEP substr(p[1], RSTART + 5, RLENGTH - 5)]
                print "| " p[1] " | " ns(p[2]) " (" ns(p[3]) ") | " (moteur == "" ? "—" : ns(moteur)) " | " \
                    (moteur == "" ? "—" : ns(p[2] - moteur)) " |"
            }
            if (lignes) print ""
        }' "$travail/grille" "$donnees"
    if [ -s "$notes" ]; then
        echo "Notes:"
        echo
        cat "$notes"
    fi
} >"$sortie"

echo "== tables written to $sortie ($(($(date +%s) - debut)) s)"
