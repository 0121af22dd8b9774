#!/usr/bin/env bash
# The wheel as a user turns it to go very deep: from the start view with "Beliebige Genauigkeit"
# switched on, bursts of 7 quick notches (2^7 = 128 times narrower) towards the Misiurewicz point
# c = i, each burst with the pointer first moved to the pixel whose sample point is nearest i, until
# the view is narrower than 1e-100 (48 bursts, 3 * 2^-336 = 2.1e-101 wide). A burst leaves i up to
# 64 pixels from where the pointer was, so i wanders about the picture; when its pixel comes within
# 65 pixels of an edge, a double click there first centres the view on it. The filaments through i
# show at every depth, and escape counts near it grow slowly (a few hundred steps at 1e-100), so
# limit 1000 holds them all.
#
# The notches of a burst add up to one view, drawn once the wheel rests: each view is the one
# before zoomed by 2^-7 about the sample point under the pointer, or moved to centre the point
# double-clicked (both checked exactly on the view texts), and "Zurück" steps back a whole burst.
# Every picture equals the command-line renderer's `--precision deep` picture of the view the
# window copies with "Ansicht kopieren", with the same step total.
#
# Usage: deepwheel.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/deeplib.sh"

burst=7
limit=1000
target=(0 1)
depth=1e-100
max_views=80 # 48 bursts and the centrings; a wheel that zooms less would stop here
# The target lies within half a pixel of the pointer's point, so within 2^(burst-1) = 64 pixels of
# the pointer after the burst: when the pixel nearest it lies within 65 pixels of an edge, a double
# click there first centres the view on it.
margin=65

start_deep_walk

declare -a xmins xmaxs ymaxs ymins steps pixel
action=start bursts=0 centrings=0
for ((i = 0; ; i++)); do
    wait_for_drawn
    grab_picture "$work/view-$i.png"
    copy_deep_view "view $i"
    xmins[i]=${bounds[0]} xmaxs[i]=${bounds[1]} ymaxs[i]=${bounds[2]} ymins[i]=${bounds[3]}
    steps[i]=$(field steps)
    before=("${xmins[i - 1]:-}" "${xmaxs[i - 1]:-}" "${ymaxs[i - 1]:-}" "${ymins[i - 1]:-}")
    case $action in
    start)
        [ "${bounds[*]}" = "${start_bounds[*]}" ] || fail "the first view is not the start view: $view" ;;
    burst)
        plane wheel "$picture_size" "$picture_size" "${pixel[@]}" "$burst" "${before[@]}" "${bounds[@]}" ||
            fail "$burst quick notches at pixel (${pixel[*]}) did not give one view 2^-$burst as wide about its point: $view" ;;
    centre)
        plane centre "$picture_size" "$picture_size" "${pixel[@]}" "${before[@]}" "${bounds[@]}" ||
            fail "a double click on pixel (${pixel[*]}) did not centre the view on its point: $view" ;;
    esac
    queue_reference "$i" "${bounds[@]}"
    nearest=$(plane nearest "$picture_size" "$picture_size" "${bounds[@]}" "${target[@]}") ||
        fail "the point i has left view $i: $view"
    read -r -a pixel <<<"$nearest"
    ! plane narrower "${bounds[0]}" "${bounds[1]}" "$depth" || break
    [ "$i" -lt "$max_views" ] || fail "view $i is still $(plane width "${bounds[0]}" "${bounds[1]}") wide"
    if ((pixel[0] < margin || pixel[0] >= picture_size - margin || pixel[1] < margin ||
        pixel[1] >= picture_size - margin)); then
        action=centre centrings=$((centrings + 1))
        xdotool mousemove --window "$win" "$(picture_x "${pixel[0]}")" "$(picture_y "${pixel[1]}")" \
            click --repeat 2 --delay 80 1
        pointer_away
        sleep 0.3 # the run's moment to begin
    else
        action=burst bursts=$((bursts + 1))
        wheel_at "${pixel[@]}" "$burst"
    fi
done
views=$((i + 1))
log "$bursts bursts and $centrings centrings down to $(plane width "${xmins[i]}" "${xmaxs[i]}") wide in ${SECONDS}s"
[ "$bursts" = 48 ] || fail "$bursts bursts of $burst notches went below $depth, not 48"

# One view a burst in the history: "Zurück" returns to the view before.
for ((i = views - 2; i >= views - 4; i--)); do
    keys alt+Left
    sleep 0.3 # the run's moment to begin
    wait_for_drawn
    grab_picture_equal_to "$work/back-$i.png" "$work/view-$i.png" "Alt+Left back to view $i"
done

check_references view "$views"
log "references checked in ${SECONDS}s"
quit_via_menu
pass
