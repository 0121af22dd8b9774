#!/usr/bin/env bash
# Start with export: "einfach", tick "Exportieren in Zwischenablage", export size 1920 x 1080,
# "Start!". The clipboard then holds the export picture, pixel for pixel the command-line
# renderer's picture of the same view, size, limit and scheme.
# Usage: export.sh PROGRAM RENDERER LOCALE-SETTING   (e.g. LANG=C or LC_ALL=de_DE.UTF-8)
. "$(dirname "$0")/lib.sh"

setting=${1:?locale setting, e.g. LANG=C}
separator=.
case $setting in
*de_DE*) require_locale "${setting#*=}"; separator=, ;;
esac

start_x
start_app "$setting"

# The fields show the initial view with the locale's decimal separator. x min is read first
# without a Tab, which also checks that the window opens with the focus there.
expect_bound_fields "-2${separator}0" 1 "1${separator}6" "-1${separator}6"

press einfach
enable "Start!" "scroll bar"
press export
type_into "export width" 1920
type_into "export height" 1080
clear_clipboard
press "Start!"
clipboard_png_to "$work/export.png" "the export picture"

reference "$work/reference.png" --size 1920 1080 --limit 50 --scheme simple
expect_same_picture "$work/export.png" "$work/reference.png" "export picture"

quit_via_menu
pass
