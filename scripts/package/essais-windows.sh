#!/usr/bin/env bash
# The Windows installer of dist/ under wine, in a fresh prefix: a silent
# install puts the bundle, the presets, the console and the uninstall key in
# place; the installed module, loaded from its installed path by the
# host-side check, reports what the Linux build reports, and takes the
# installed presets; a second install over the first keeps a preset the user
# saved; the silent uninstall leaves nothing of Ombrelle but that preset.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

setup="$dist/$nom_setup"
hote_linux="$construction/bin/ombrelle-hostcheck"
hote_windows="$arbre/bin/ombrelle-hostcheck.exe"
travail="$(mktemp -d)"
export WINEPREFIX="$travail/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k 2>/dev/null || true; rm -rf "$travail"' EXIT
echec() {
    echo "installer test: $*"
    exit 1
}

# A fresh prefix: a copy of the untouched one that the Windows module's check
# keeps (its creation is slow), or a new one.
debut=$(date +%s)
if [ -f "$windows/wine/system.reg" ]; then
    cp -a "$windows/wine" "$WINEPREFIX"
else
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
wineserver -w
c="$WINEPREFIX/drive_c"
communs="$c/Program Files/Common Files"
bundle="$communs/VST3/Ombrelle.vst3"
dossier_presets="$communs/VST3 Presets/Corvide/Ombrelle"
programme="$c/Program Files/Corvide/Ombrelle"
raccourci="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ombrelle Console.lnk"
cle='Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrelle'

# Every file and folder of the prefix's program and shared folders, and the
# machine registry's keys that name the product or its maker (wine itself
# writes keys of its own as programs run).
releve() {
    wineserver -w
    (cd "$c" && find "Program Files" "Program Files (x86)" ProgramData | sort)
    { grep -E '^\[' "$WINEPREFIX/system.reg" | grep -iE 'ombrelle|corvide' || true; } | sed 's/\] [0-9]*$/]/' | sort
}
# A value of the uninstall key, as the registry file holds it.
valeur() {
    CLE="[$cle]" NOM="\"$1\"=" awk '
        BEGIN { cle = ENVIRON["CLE"]; nom = ENVIRON["NOM"] }
        index($0, cle) == 1 { dedans = 1; next }
        /^\[/ { dedans = 0 }
        dedans && index($0, nom) == 1 { print substr($0, length(nom) + 1) }
    ' "$WINEPREFIX/system.reg"
}
installer() {
    timeout 300 wine "$setup" /S || echec "the silent install failed ($1)"
    wineserver -w
}

releve >"$travail/avant.txt"

echo "== the installer under wine: silent install"
installer "first install"
module="$bundle/Contents/x86_64-win/Ombrelle.vst3"
[ -f "$module" ] || echec "no module at $module"
cmp -s "$module" "$bundle_windows/Contents/x86_64-win/Ombrelle.vst3" || echec "the installed module is not the built one"
[ ! -e "$c/Program Files (x86)/Common Files/VST3/Ombrelle.vst3" ] || echec "the bundle went to the 32-bit folder"
for f in "$presets"/*.vstpreset; do
    cmp -s "$f" "$dossier_presets/$(basename "$f")" || echec "preset $(basename "$f") not installed"
done
for f in LICENSE.txt NOTICES.txt uninstall.exe; do
    [ -f "$programme/$f" ] || echec "$f not installed"
done
cmp -s "$console_windows" "$programme/ombrelle-console.exe" || echec "the console is not installed"
[ -f "$raccourci" ] || echec "no Start-menu entry for the console"
# The entry's arguments (UTF-16 or plain in the shortcut): its page opens too.
LC_ALL=C grep -qaP -- '-\x00-\x00o\x00p\x00e\x00n\x00|--open' "$raccourci" ||
    echec "the console's Start-menu entry does not open its page"
[ "$(valeur DisplayName)" = '"Ombrelle"' ] || echec "uninstall key: DisplayName $(valeur DisplayName)"
[ "$(valeur DisplayVersion)" = "\"$version\"" ] || echec "uninstall key: DisplayVersion $(valeur DisplayVersion)"
[ "$(valeur Publisher)" = '"Corvide"' ] || echec "uninstall key: Publisher $(valeur Publisher)"
[ "$(valeur InstallLocation)" = '"C:\\Program Files\\Corvide\\Ombrelle"' ] ||
    echec "uninstall key: InstallLocation $(valeur InstallLocation)"
taille=$((16#$(valeur EstimatedSize | sed 's/^dword://')))
[ "$taille" -ge $(($(stat -c %s "$module") / 1024)) ] || echec "uninstall key: EstimatedSize $taille KB, below the module's size"
[ -n "$(valeur UninstallString)" ] || echec "uninstall key: no UninstallString"
echo "installed: bundle, $(ls "$dossier_presets" | wc -l) presets, uninstall key (estimated $taille KB)"

echo "== the installed module, from its installed path, under wine"
"$hote_linux" "$artefacts/VST3/Ombrelle.vst3" >"$travail/linux.txt"
timeout 600 wine "$hote_windows" 'C:\Program Files\Common Files\VST3\Ombrelle.vst3\Contents\x86_64-win\Ombrelle.vst3' \
    2>/dev/null | tr -d '\r' >"$travail/windows.txt" || {
    cat "$travail/windows.txt"
    echec "the installed module does not load"
}
comparer "$travail/linux.txt" "$travail/windows.txt" || echec "the installed module differs from the Linux one"
premier="$(basename "$(ls "$presets"/*.vstpreset | head -n 1)")"
"$hote_linux" "$artefacts/VST3/Ombrelle.vst3" --preset "$presets/$premier" >"$travail/preset-linux.txt"
timeout 300 wine "$hote_windows" 'C:\Program Files\Common Files\VST3\Ombrelle.vst3\Contents\x86_64-win\Ombrelle.vst3' \
    --preset "C:\\Program Files\\Common Files\\VST3 Presets\\Corvide\\Ombrelle\\$premier" 2>/dev/null |
    tr -d '\r' >"$travail/preset-windows.txt" || echec "the installed preset $premier does not load"
cmp -s "$travail/preset-linux.txt" "$travail/preset-windows.txt" || {
    diff "$travail/preset-linux.txt" "$travail/preset-windows.txt" || true
    echec "the installed preset $premier gives other values under wine"
}
wineserver -k 2>/dev/null || true

echo "== installing again over it, with a preset of the user's beside the factory ones"
printf 'un preset du producteur\n' >"$dossier_presets/Mon 808.vstpreset"
installer "second install"
[ -f "$module" ] || echec "no module after the second install"
[ -f "$dossier_presets/Mon 808.vstpreset" ] || echec "the second install removed the user's preset"
for f in "$presets"/*.vstpreset; do
    [ -f "$dossier_presets/$(basename "$f")" ] || echec "preset $(basename "$f") missing after the second install"
done
[ "$(valeur DisplayVersion)" = "\"$version\"" ] || echec "uninstall key lost by the second install"

echo "== silent uninstall"
timeout 300 wine "$programme/uninstall.exe" /S || echec "the silent uninstall failed"
wineserver -w
[ -f "$dossier_presets/Mon 808.vstpreset" ] || echec "the uninstaller removed the user's preset"
releve >"$travail/apres.txt"
# What is left beyond the prefix as it was: the user's preset and its folders.
diff "$travail/avant.txt" "$travail/apres.txt" | sed -n 's/^> //p' >"$travail/reste.txt" || true
diff "$travail/avant.txt" "$travail/apres.txt" | sed -n 's/^< //p' >"$travail/perdu.txt" || true
attendu="Program Files/Common Files/VST3 Presets
Program Files/Common Files/VST3 Presets/Corvide
Program Files/Common Files/VST3 Presets/Corvide/Ombrelle
Program Files/Common Files/VST3 Presets/Corvide/Ombrelle/Mon 808.vstpreset"
if [ "$(cat "$travail/reste.txt")" != "$attendu" ]; then
    cat "$travail/reste.txt"
    echec "the uninstaller left more than the user's preset (above)"
fi
if [ -s "$travail/perdu.txt" ]; then
    cat "$travail/perdu.txt"
    echec "the uninstaller removed what was there before it (above)"
fi
echo "installer test: install, module, presets, reinstall and uninstall pass under wine ($(($(date +%s) - debut)) s)"
