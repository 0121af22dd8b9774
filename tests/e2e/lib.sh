# Shared helpers for the end-to-end tests: each test drives the real window in its own Xvfb server
# from the keyboard (xdotool), reads pictures and texts back through the X clipboard (xclip) and
# compares pictures with ImageMagick.
#
# A test script is called as: script PROGRAM RENDERER [ARGS...] and sources this file, which:
#   - checks the tools (missing under CI=true: failure; elsewhere: skip with exit code 77),
#   - makes a work directory, kept when the test fails,
#   - cleans up the program and the X server on any exit.

set -Eeuo pipefail

MANDELBROT=${1:?usage: $0 PROGRAM RENDERER [ARGS...]}
RENDERER=${2:?usage: $0 PROGRAM RENDERER [ARGS...]}
shift 2

CONVERT=/usr/bin/convert # a convert earlier on PATH may be a stand-in
COMPARE=/usr/bin/compare
IMPORT=/usr/bin/import

WINDOW_TITLE='Mandelbrot-Mengen'
TIMEOUT_X=30       # seconds for the X server to accept clients
TIMEOUT_WINDOW=90  # for the window to appear (the machine may be busy building)
TIMEOUT_RENDER=150 # for a render or a clipboard hand-over
TIMEOUT_EXIT=60    # for the program to end after "Beenden"

work=$(mktemp -d "${TMPDIR:-/tmp}/mandelbrot-e2e.XXXXXX")
xvfb_pid=''
app_pid=''
app_exit=''
quitting=0
win=''
passed=0

log() { printf '[%s] %s\n' "$(basename "$0")" "$*"; }

fail() {
    log "FAIL: $*"
    if [ -s "$work/app.err" ]; then
        log "--- program stderr ---"
        cat "$work/app.err"
        log "--- end of program stderr ---"
    fi
    log "work files kept in $work"
    exit 1
}
trap 'fail "command failed (line $LINENO): $BASH_COMMAND"' ERR

cleanup() {
    trap - ERR
    if [ -n "$app_pid" ] && [ -z "$app_exit" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ "$passed" = 1 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# Missing prerequisites fail under CI and skip elsewhere.
unavailable() {
    if [ "${CI:-}" = "true" ]; then
        fail "$* (CI=true: the end-to-end tests must run; install it with scripts/deps.sh)"
    fi
    log "SKIP: $*; install it with scripts/deps.sh"
    passed=1
    exit 77
}

for tool in Xvfb xdpyinfo xdotool xclip "$CONVERT" "$COMPARE" "$IMPORT"; do
    command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is missing"
done
[ -x "$MANDELBROT" ] || fail "program $MANDELBROT not built"
[ -x "$RENDERER" ] || fail "command-line renderer $RENDERER not built"

require_locale() { # NAME, e.g. de_DE.UTF-8
    local want
    want=$(printf '%s' "$1" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf-\\?8/')
    locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -q "^${want}\$" || unavailable "locale $1 is not generated"
}

# Runs "$@" every 0.2 s (every $WAIT_INTERVAL s when set) until it succeeds; fails with WHAT after
# SECONDS.
wait_for() { # SECONDS WHAT COMMAND...
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${limit}s waiting for $what"
        if [ -n "$app_pid" ] && [ "$quitting" = 0 ] && ! app_running; then
            fail "the program ended while waiting for $what"
        fi
        sleep "${WAIT_INTERVAL:-0.2}"
    done
}

# ---- X server and program ------------------------------------------------------------------

# Starts Xvfb on a free display number. The search starts at a number taken from the process id,
# so that tests running side by side, or one right after another, seldom try the same one; the
# lock file naming our server's pid proves the display is ours. Without -noreset the server
# resets when its last client (xdpyinfo) leaves, and may then refuse the program's connection.
start_x() {
    local n=$((100 + $$ % 400)) tries=0
    while :; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        local deadline=$((SECONDS + TIMEOUT_X))
        until xvfb_owns_display "$n" && xdpyinfo >/dev/null 2>&1; do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            [ "$SECONDS" -lt "$deadline" ] || fail "Xvfb on $DISPLAY not ready after ${TIMEOUT_X}s"
            sleep 0.2
        done
        if kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
        # Another server took this number first: try the next one.
        wait "$xvfb_pid" || true
        xvfb_pid=''
        tries=$((tries + 1))
        [ "$tries" -lt 10 ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        n=$((n + 1))
    done
    log "Xvfb on $DISPLAY"
}

xvfb_owns_display() { [ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock")" = "$xvfb_pid" ]; }

app_running() {
    local state
    state=$(ps -o stat= -p "$app_pid" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

app_ended() { ! app_running; }

find_window() {
    win=$(xdotool search --onlyvisible --name "^${WINDOW_TITLE}" 2>/dev/null | head -n 1)
    [ -n "$win" ]
}

# Starts the program with the given locale variables (e.g. LANG=C) and focuses its window.
start_app() { # VAR=VALUE...
    mkdir -p -m 700 "$work/runtime"
    env -u LANGUAGE -u LC_ALL -u LC_NUMERIC -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
        XDG_RUNTIME_DIR="$work/runtime" "$@" "$MANDELBROT" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    wait_for "$TIMEOUT_WINDOW" "the window \"$WINDOW_TITLE\"" find_window
    xdotool windowfocus --sync "$win"
    focus='x min' # the first enabled control in the tab order
    enabled=("x min" "x max" "y max" "y min" einfach komplex export "export width" "export height"
             Programm-Screenshot "Alles o. Nichts")
}

# Ends the program through the menu Programm > Beenden and checks that it ends with exit code 0.
quit_via_menu() {
    quitting=1
    choose_menu_item Programm 1
    wait_for "$TIMEOUT_EXIT" "the program to end after Beenden" app_ended
    app_exit=0
    wait "$app_pid" || app_exit=$?
    [ "$app_exit" = 0 ] || fail "the program ended with exit code $app_exit after Beenden, not 0"
}

pass() {
    passed=1
    log "PASS"
}

# ---- Keyboard ------------------------------------------------------------------------------

keys() { xdotool key --delay 60 "$@"; }

# The tab order of the window, by caption ("export" is the check box, the sizes its two fields).
TAB_ORDER=("Start!" "x min" "x max" "y max" "y min" einfach komplex export "export width" "export height"
           "scroll bar" Tiefer "^" "<" ">" v Weiter Programm-Screenshot "Alles o. Nichts")

enable() { enabled+=("$@"); } # the program has enabled these controls

is_enabled() {
    local e
    for e in "${enabled[@]}"; do [ "$e" = "$1" ] && return 0; done
    return 1
}

# Moves the keyboard focus to the control with caption TARGET by Tab or shift+Tab, whichever
# takes fewer presses, passing over disabled controls as the window does.
focus_on() { # TARGET
    local order=() c from=-1 to=-1
    for c in "${TAB_ORDER[@]}"; do is_enabled "$c" && order+=("$c"); done
    local i
    for i in "${!order[@]}"; do
        [ "${order[$i]}" = "$focus" ] && from=$i
        [ "${order[$i]}" = "$1" ] && to=$i
    done
    [ "$from" -ge 0 ] && [ "$to" -ge 0 ] || fail "test error: cannot move focus from '$focus' to '$1'"
    local n=${#order[@]}
    local forward=$(((to - from + n) % n))
    local key=Tab count=$forward
    if [ $((n - forward)) -lt "$forward" ]; then key=shift+Tab count=$((n - forward)); fi
    local presses=()
    for ((i = 0; i < count; i++)); do presses+=("$key"); done
    [ "$count" -eq 0 ] || keys "${presses[@]}"
    focus=$1
}

press() { # CAPTION: focus a button or the check box and press space
    focus_on "$1"
    keys space
}

type_into() { # CAPTION TEXT: replace a field's text
    focus_on "$1"
    keys ctrl+a
    xdotool type --delay 60 "$2"
}
type_number() { # CAPTION TEXT: as type_into; xdotool type would read a leading "-" as an option
    focus_on "$1"
    keys ctrl+a
    local text=$2
    if [[ $text == -* ]]; then keys minus; text=${text#-}; fi
    xdotool type --delay 60 "$text"
}

# Opens the menu TITLE with a click on its title in the menu bar and chooses its Nth entry.
MENU_TITLE_X_Programm=35 # window x of the middle of the title; the menu bar's text baseline is near y 8
MENU_TITLE_X_Beispiele=98
choose_menu_item() { # TITLE N
    local var="MENU_TITLE_X_$1" downs=() i
    for ((i = 0; i < $2; i++)); do downs+=(Down); done
    xdotool mousemove --window "$win" "${!var}" 8 click 1
    sleep 0.3
    keys "${downs[@]}" Return
}

# ---- Clipboard -----------------------------------------------------------------------------

# Puts a marker text on the clipboard, so that a later change of the owner is seen.
CLIPBOARD_MARKER='e2e-marker'
clear_clipboard() {
    printf '%s' "$CLIPBOARD_MARKER" | xclip -selection clipboard -i >/dev/null 2>&1
    wait_for 10 "the marker on the clipboard" clipboard_text_is "$CLIPBOARD_MARKER"
}

clipboard_text_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
clipboard_has_png() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx 'image/png'; }
clipboard_has_new_text() {
    local t
    t=$(xclip -selection clipboard -o 2>/dev/null) && [ "$t" != "$CLIPBOARD_MARKER" ]
}

# Waits until the program has put a picture on the clipboard and writes it to FILE.
clipboard_png_to() { # FILE WHAT
    wait_for "$TIMEOUT_RENDER" "$2 on the clipboard (image/png)" clipboard_has_png
    xclip -selection clipboard -t image/png -o >"$1"
    [ -s "$1" ] || fail "$2: the clipboard gave an empty image/png"
}

# Sets $text to the text of the field with caption CAPTION, read with ctrl+a, ctrl+c.
read_field() { # CAPTION
    wait_for_run_end
    clear_clipboard
    focus_on "$1"
    keys ctrl+a ctrl+c
    wait_for 20 "the text of '$1' on the clipboard" clipboard_has_new_text
    text=$(xclip -selection clipboard -o)
}

# Checks the four bound fields against the texts X-MIN X-MAX Y-MAX Y-MIN.
expect_bound_fields() { # X-MIN X-MAX Y-MAX Y-MIN
    local actual=() caption
    for caption in "x min" "x max" "y max" "y min"; do
        read_field "$caption"
        actual+=("$text")
    done
    [ "${actual[*]}" = "$*" ] ||
        fail "the fields x min, x max, y max, y min read '${actual[*]}', expected '$*'"
}

# Presses "Programm-Screenshot" and writes the window's client area picture to FILE. Input during a
# run is thrown away, so this first waits for a run in progress to end.
take_screenshot() { # FILE
    wait_for_run_end
    clear_clipboard
    press Programm-Screenshot
    clipboard_png_to "$1" "the window screenshot"
}

# ---- Runs ----------------------------------------------------------------------------------

# The window's caption: plain between runs, with the share done during one ("... – 37 %").
window_caption() { LC_ALL=C.UTF-8 xprop -id "$win" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME([^)]*) = "\(.*\)"$/\1/p'; }
caption_is_plain() { [ "$(window_caption)" = "$WINDOW_TITLE" ]; }
caption_has_share() { window_caption | grep -Eq "^${WINDOW_TITLE} – [0-9]{1,3} %\$"; }

# Waits until no run holds the window: keys and clicks during a run are thrown away. A run just
# asked for (a click, a key) is given a moment to begin.
wait_for_run_end() {
    sleep 0.3
    wait_for "$TIMEOUT_RENDER" "the run to end (a plain caption)" caption_is_plain
}

# ---- Pictures ------------------------------------------------------------------------------

image_size() { "$CONVERT" "$1" -format '%wx%h' info:; }

# Number of differing pixels of two pictures of the same size.
pixels_differing() { # A B
    local n
    n=$("$COMPARE" -metric AE "$1" "$2" null: 2>&1) || true
    printf '%s' "${n%% *}"
}

expect_same_picture() { # ACTUAL EXPECTED WHAT
    local a e n
    a=$(image_size "$1")
    e=$(image_size "$2")
    [ "$a" = "$e" ] || fail "$3: size $a, expected $e"
    n=$(pixels_differing "$1" "$2")
    [ "$n" = 0 ] || fail "$3: $n pixels differ from $(basename "$2") (see $work)"
}

# The 500 x 500 picture control at client (40, 24) cut out of a screenshot of the client area.
crop_picture() { # SCREENSHOT OUT
    "$CONVERT" "$1" -crop 500x500+40+24 +repage "$2"
}

reference() { # OUT RENDERER-ARGS...: the command-line renderer's picture of a view
    local out=$1
    shift
    "$RENDERER" "$@" --out "$out" >"$out.steps" || fail "the command-line renderer failed: $*"
}
