#!/usr/bin/env bash
# Deep views as a user goes deep: from the start view with "Beliebige Genauigkeit" switched on in
# the menu "Ansicht", 60 wheel notches into the period-66 minibrot on the real axis at
# c = -1.74900359028950634607290941340..., each notch with the pointer on the pixel whose sample
# point is nearest the minibrot's nucleus (column 42 of the start view's row 250, y = 0, and near
# there all the way down), down to a view 3 * 2^-60 (2.6e-18) wide where the minibrot's cusp
# shows: far past the extended format's depth (a view about 8e-16 wide, the 52nd notch). Each notch halves the view about the sample point under the pointer, which stays put
# (checked exactly on the view texts), and every picture on the way down equals the command-line
# renderer's `--precision deep` picture of the view the window copies with "Ansicht kopieren" (its
# texts, limit and scheme), with the same step total; then Alt+Left walks back to the start view,
# each picture pixel for pixel the one drawn on the way down.
#
# Time: every notch costs three deep renders of 500 x 500 points at limit 1000 (the window on the
# way down and on the way back, the command line in the background), about 0.5 to 2.8 CPU seconds
# each on this two-core machine; the rest is kept small: one screen grab of the picture on the way
# down, on the way back grabs only until the picture equals the one from the way down, the run's
# end polled every 0.1 s. About three minutes in all.
#
# Usage: deepzoom.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/deeplib.sh"

notches=60
limit=1000
# The minibrot's nucleus, far closer than the last view's sample spacing (about 5e-21).
target=(-1.749003590289506346072909413403138997114849752297871447531045004277 0)

start_deep_walk

# Down: each notch at the pixel nearest the nucleus.
declare -a xmins xmaxs ymaxs ymins steps pixel
for ((i = 0; ; i++)); do
    wait_for_drawn
    grab_picture "$work/down-$i.png"
    copy_deep_view "view $i"
    xmins[i]=${bounds[0]} xmaxs[i]=${bounds[1]} ymaxs[i]=${bounds[2]} ymins[i]=${bounds[3]}
    steps[i]=$(field steps)
    if [ "$i" = 0 ]; then
        [ "${bounds[*]}" = "${start_bounds[*]}" ] || fail "the first view is not the start view: $view"
    else
        plane wheel "$picture_size" "$picture_size" "${pixel[@]}" 1 \
            "${xmins[i - 1]}" "${xmaxs[i - 1]}" "${ymaxs[i - 1]}" "${ymins[i - 1]}" "${bounds[@]}" ||
            fail "notch $i at pixel (${pixel[*]}) did not halve the view about that pixel's point: $view"
    fi
    queue_reference "$i" "${bounds[@]}"
    nearest=$(plane nearest "$picture_size" "$picture_size" "${bounds[@]}" "${target[@]}") ||
        fail "the nucleus has left view $i: $view"
    read -r -a pixel <<<"$nearest"
    [ "$i" -lt "$notches" ] || break
    wheel_at "${pixel[@]}" 1
done
# 2^-60 of the start view's width: the notches' halvings, each checked above, add up.
[ "$(plane width "${xmins[notches]}" "${xmaxs[notches]}")" = 2.602e-18 ] ||
    fail "the last view is $(plane width "${xmins[notches]}" "${xmaxs[notches]}") wide, not 3 * 2^-60"

log "down in ${SECONDS}s"
# Back up: each picture is again the one drawn on the way down.
for ((i = notches - 1; i >= 0; i--)); do
    keys alt+Left
    sleep 0.3 # the run's moment to begin
    wait_for_drawn
    grab_picture_equal_to "$work/up-$i.png" "$work/down-$i.png" "Alt+Left back to view $i"
done
expect_bound_fields "${start_bounds[@]}"

log "up in ${SECONDS}s"
# Each picture on the way down is the command line's deep picture of its view, with its total.
check_references down $((notches + 1))

log "references checked in ${SECONDS}s"
quit_via_menu
pass
