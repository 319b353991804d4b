#!/usr/bin/env bash
# The console cross-built for Windows, in a Windows process under wine, asked
# from the Linux side over 127.0.0.1 (wine's sockets are the system's): it
# prints its address, serves its page, takes a member on the instance
# network, shows it on its event stream to its own page, refuses the stream
# to a request that is not from its page, and stops on Ctrl+C.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

console="$arbre/bin/ombrelle-console.exe"
if [ ! -f "$console" ]; then
    echo "windows: $console is missing (construire.sh builds it)"
    exit 1
fi
prefixe_wine

# Whether something answers on that loopback port.
occupe() { (exec 5<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Seven free ports: the network's six, then one for the page.
base=""
for essai in $(seq 1 200); do
    candidat=$((20000 + RANDOM % 40000))
    libre=1
    for p in $(seq "$candidat" $((candidat + 6))); do
        if occupe "$p"; then
            libre=0
            break
        fi
    done
    if [ "$libre" = 1 ]; then
        base=$candidat
        break
    fi
done
[ -n "$base" ] || { echo "windows: no free ports for the console"; exit 1; }
web=$((base + 6))

# One request, its whole answer (at most `duree` seconds of it).
demander() {
    local chemin="$1" entetes="$2" duree="${3:-5}"
    exec 3<>"/dev/tcp/127.0.0.1/$web" || return 1
    printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n%b\r\n' "$chemin" "$web" "$entetes" >&3
    timeout "$duree" cat <&3 || true
    exec 3<&- 3>&-
}

debut=$(date +%s)
echo "== the console in a Windows process (wine), asked from Linux"
journal="$windows/console-wine.txt"
CORVIDE_PORT_ESSAI=$base timeout 300 wine "$console" --web-port "$web" >"$journal" 2>&1 &
processus=$!
finir() {
    kill "$processus" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
trap finir EXIT
echouer() {
    echo "windows: $1"
    echo "--- the console printed:"
    tr -d '\r' <"$journal"
    exit 1
}

# Wine takes a while to start a process.
page=""
for essai in $(seq 1 240); do
    page="$(demander / "" 2>/dev/null || true)"
    [[ "$page" == "HTTP/1.1 200 "* ]] && break
    kill -0 "$processus" 2>/dev/null || echouer "the console ended before serving its page"
    sleep 0.5
done
[[ "$page" == "HTTP/1.1 200 "* ]] || echouer "no page on 127.0.0.1:$web"
[[ "$page" == *'<script src="/console.js"'* ]] || echouer "the page is not the console's"
[[ "$page" == *"Content-Security-Policy: "* ]] || echouer "the page came without its policy"
grep -q "Ombrelle console: http://127.0.0.1:$web/" "$journal" || echouer "the console did not print its address"

# A member on a raw socket, its frame as the network writes it: the magic
# number, then the payload's length, little-endian.
bonjour='{"type": "bonjour", "id": "0123456789abcdef4123456789abcdef", "plugin": "Ombrelle", "role": "plugin", "version": "1.0.0", "piste": "Basse sous wine", "logiciel": "Hote", "parametres": [{"id": "drive", "nom": "Drive", "valeur": 0.4, "brut": 40, "texte": "40 %", "pas": 0}]}'
n=${#bonjour}
exec 4<>"/dev/tcp/127.0.0.1/$base"
printf 'VROC%b%s' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) 0 0)" "$bonjour" >&4

flux=""
for essai in $(seq 1 10); do
    flux="$(demander /evenements 'Sec-Fetch-Site: same-origin\r\n' 2)"
    [[ "$flux" == *'"piste": "Basse sous wine"'* ]] && break
done
exec 4<&- 4>&-
[[ "$flux" == "HTTP/1.1 200 "* ]] || echouer "no event stream: $(head -n 1 <<<"$flux")"
[[ "$flux" == *"Content-Type: text/event-stream"* ]] || echouer "the stream is not an event stream"
[[ "$flux" == *"event: debut"* ]] || echouer "the stream did not begin"
[[ "$flux" == *'"piste": "Basse sous wine"'* ]] || echouer "the member did not reach the stream"

refus="$(demander /evenements "" 2)"
[[ "$refus" == "HTTP/1.1 403 "* ]] || echouer "the stream was given to a request not from the page: $(head -n 1 <<<"$refus")"

# Ctrl+C (wine hands SIGINT to the console's handler as CTRL_C_EVENT), with a
# page's stream open and a client still sending its request: the console
# ends by itself, with status 0.
demander /evenements 'Sec-Fetch-Site: same-origin\r\n' 60 >/dev/null &
lecteur=$!
exec 6<>"/dev/tcp/127.0.0.1/$web"
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Lent: a' "$web" >&6
sleep 1
kill -INT "$processus"
for essai in $(seq 1 200); do
    kill -0 "$processus" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$processus" 2>/dev/null && echouer "Ctrl+C did not stop the console within 20 s"
statut=0
wait "$processus" || statut=$?
exec 6<&- 6>&-
kill "$lecteur" 2>/dev/null || true
[ "$statut" = 0 ] || echouer "the console ended with status $statut on Ctrl+C"

echo "windows: under wine the console serves its page, takes a member and streams it to its page, refuses its stream to others, and stops on Ctrl+C ($(($(date +%s) - debut)) s)"
