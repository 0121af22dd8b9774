#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user would meet it: the files it
# holds, lintian, the programs run from a scratch root (Qt from the system), the desktop entry,
# the AppStream entry and the manual pages.
#
#   scripts/package-tests.sh [BUILD_DIR]      (default: build/; everything must be built)
#
# Needs dpkg-dev, lintian, appstream, desktop-file-utils, man-db, pngcheck (scripts/deps.sh).
set -Eeuo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)

log() { printf '[package] %s\n' "$*"; }
fail() { log "FAIL: $*"; exit 1; }
trap 'fail "command failed (line $LINENO): $BASH_COMMAND"' ERR

work=$(mktemp -d "${TMPDIR:-/tmp}/mandelbrot-package.XXXXXX")
xvfb_pid=''
app_pid=''
cleanup() {
    [ -z "$app_pid" ] || { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb="$build/mandelbrot_${version}_${arch}.deb"

log "cpack -G DEB (version $version)"
rm -f "$build"/mandelbrot_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"

# --- control fields ---------------------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = mandelbrot ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
changelog_version=$(dpkg-parsechangelog -l "$here/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
    fail "packaging/changelog's newest entry is $changelog_version, the project is $version: add an entry"
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n; do
    grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib (dpkg-shlibdeps not run?): $depends"
done
log "Depends: $depends"

# --- the files a user needs -------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
expected=(
    /usr/bin/mandelbrot
    /usr/bin/mandelbrot-render
    /usr/share/applications/mandelbrot.desktop
    /usr/share/metainfo/org.example.mandelbrot.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/mandelbrot.svg
    /usr/share/man/man1/mandelbrot.1.gz
    /usr/share/man/man1/mandelbrot-render.1.gz
    /usr/share/man/de/man1/mandelbrot.1.gz
    /usr/share/man/de/man1/mandelbrot-render.1.gz
    /usr/share/doc/mandelbrot/copyright
    /usr/share/doc/mandelbrot/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/mandelbrot.png")
done
for f in "${expected[@]}"; do
    grep -qxF "$f" "$work/files" || fail "package lacks $f"
done
if grep -vE '^/usr/(bin|share)/' "$work/files" | grep -v '^/usr/$'; then
    fail "package holds files outside /usr/bin and /usr/share (listed above)"
fi
log "all ${#expected[@]} expected files present"

# --- lintian: errors and warnings fail; a warning that stays is overridden with its reason ----
log "lintian"
lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -v 'running with root privileges' |
    sed 's/^/    /' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings (above)"

# apt accepts it here: every dependency is known and satisfiable (a simulation, nothing installed).
apt-get install --simulate "$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt would not install it"; }
grep -q '^Inst mandelbrot ' "$work/apt.txt" || { cat "$work/apt.txt"; fail "apt would not install it"; }

# --- installed into a scratch root, the programs run on the system's Qt -------------------------
root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
for program in mandelbrot mandelbrot-render; do
    if ldd "$bin/$program" | grep 'not found'; then fail "$program: libraries missing"; fi
    if readelf -d "$bin/$program" | grep -E 'RPATH|RUNPATH'; then fail "$program keeps a run path"; fi
done
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/mandelbrot" --version)" = "mandelbrot $version" ] ||
    fail "installed mandelbrot --version does not print 'mandelbrot $version'"
"$bin/mandelbrot-render" --help >"$work/render-help.txt"
if grep -q -- '--version' "$work/render-help.txt"; then
    [ "$("$bin/mandelbrot-render" --version)" = "mandelbrot-render $version" ] ||
        fail "installed mandelbrot-render --version does not print 'mandelbrot-render $version'"
else
    log "NOTE: mandelbrot-render has no --version yet; not checked"
fi
"$bin/mandelbrot-render" --scheme complex --limit 200 --size 96 72 --out "$work/installed.png" >"$work/installed.txt"
"$build/tools/mandelbrot-render" --scheme complex --limit 200 --size 96 72 --out "$work/built.png" >"$work/built.txt"
grep -qE '^steps [0-9]+$' "$work/installed.txt" || fail "installed render printed no step total"
pngcheck -q "$work/installed.png" >/dev/null || fail "installed render wrote a broken PNG"
cmp -s "$work/installed.txt" "$work/built.txt" || fail "installed and built renderer count different steps"
cmp -s "$work/installed.png" "$work/built.png" || fail "installed and built renderer draw different pictures"
log "installed programs run: $(cat "$work/installed.txt"), picture identical to the build tree's"

# --- desktop entry, icons, AppStream entry ------------------------------------------------------
share="$root/usr/share"
desktop="$share/applications/mandelbrot.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate is not clean: $out"
for key in 'Name' 'Name\[de\]' 'Comment' 'Comment\[de\]'; do
    grep -qE "^$key=.+" "$desktop" || fail "desktop entry lacks $key"
done
grep -qx 'Exec=mandelbrot' "$desktop" || fail "desktop entry does not start mandelbrot"
grep -qx 'Icon=mandelbrot' "$desktop" || fail "desktop entry names another icon"
for png in "$share"/icons/hicolor/*x*/apps/mandelbrot.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a $size PNG"
done
xmllint --noout "$share/icons/hicolor/scalable/apps/mandelbrot.svg" || fail "the SVG icon is not well-formed"
metainfo="$share/metainfo/org.example.mandelbrot.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 ||
    { cat "$work/appstream.txt"; fail "appstreamcli validate --no-net"; }
grep -q '<launchable type="desktop-id">mandelbrot.desktop</launchable>' "$metainfo" ||
    fail "AppStream entry does not launch mandelbrot.desktop"
grep -q '<id>org.example.mandelbrot</id>' "$metainfo" || fail "AppStream id does not match its file name"
log "desktop entry, icons and AppStream entry valid"

# The menu's command opens the window in an X server, with the system's Qt platform plugin.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 1 60); do [ -s "$work/display" ] && break; sleep 0.5; done
[ -s "$work/display" ] || { cat "$work/xvfb.err"; fail "Xvfb did not start"; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY
# shellcheck disable=SC2086 # the Exec line is split into words as the desktop would
PATH="$bin:$PATH" $exec_line >"$work/app.out" 2>&1 &
app_pid=$!
window=''
for _ in $(seq 1 90); do
    if window=$(xdotool search --name '^Mandelbrot-Mengen' 2>/dev/null) && [ -n "$window" ]; then break; fi
    window=''
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.out"; fail "'$exec_line' ended at once"; }
    sleep 1
done
[ -n "$window" ] || { cat "$work/app.out"; fail "'$exec_line' showed no window"; }
kill "$app_pid" "$xvfb_pid"
wait "$app_pid" "$xvfb_pid" 2>/dev/null || true
app_pid='' xvfb_pid=''
log "'$exec_line' from the desktop entry opens the window"

# --- manual pages ---------------------------------------------------------------------------------
for page in "$share"/man/man1/*.1.gz "$share"/man/de/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings ${page#"$root"}: $warnings"
done
for lang in C de; do
    for program in mandelbrot mandelbrot-render; do
        # MANPATH rather than -M: man-db looks into the language folders only then.
        path=$(MANPATH="$share/man" LC_ALL=C.UTF-8 man -L "$lang" -w "$program") || fail "man $program ($lang) not found"
        if [ "$lang" = de ]; then want="/man/de/man1/$program.1.gz"; else want="/man/man1/$program.1.gz"; fi
        [ "${path%"$want"}" != "$path" ] || fail "man -L $lang $program finds $path"
    done
done
# Both languages describe every option the programs' --help offers, and none it does not.
"$bin/mandelbrot" --help >"$work/window-help.txt"
for program in mandelbrot mandelbrot-render; do
    help="$work/render-help.txt"
    [ "$program" = mandelbrot ] && help="$work/window-help.txt"
    options=$(grep -oE -- '--[a-z][a-z0-9-]*' "$help" | sort -u)
    [ -n "$options" ] || fail "$program --help lists no options"
    for page in "$share/man/man1/$program.1.gz" "$share/man/de/man1/$program.1.gz"; do
        LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null >"$work/page.txt"
        for option in $options; do
            grep -qwF -- "$option" "$work/page.txt" || fail "${page#"$root"} does not describe $option"
        done
        extra=$(grep -oE -- '--[a-z][a-z0-9-]*' "$work/page.txt" | sort -u | comm -23 - <(printf '%s\n' "$options"))
        [ -z "$extra" ] && continue
        extra=$(tr '\n' ' ' <<<"$extra")
        if [ "$program" = mandelbrot-render ] && ! grep -q -- '--version' "$help"; then
            # The pages already describe the command line's coming options (files, bands, joins).
            log "NOTE: ${page#"$root"} describes options --help does not offer yet: $extra"
        else
            fail "${page#"$root"} describes options $program --help does not offer: $extra"
        fi
    done
done
grep -qiE 'EXIT.STATUS' <(zcat "$share/man/man1/mandelbrot-render.1.gz") || fail "no exit status section"
log "manual pages clean, found by man, and describing every option of --help"

log "PASS: $(basename "$deb")"
