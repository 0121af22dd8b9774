#pragma once

#include "DeepView.h"

#include <stdexcept>

namespace mb::film {

// The views of a zoom film: N frames from a start view to an end view, each an exact view.
//
// On each axis the extent falls (or grows) geometrically from the start's to the end's: frame k of
// N has the extent e0 (e1 / e0)^(k / (N - 1)). The centre moves with it along the line to the end's
// centre, c = c1 + (c0 - c1) (e - e1) / (e0 - e1), so the point that both views show at the same
// place of the picture stays there in every frame and the zoom looks even. Where the extents are
// equal the centre moves in equal steps. Frame 0 is the start view and frame N - 1 the end view
// with their own texts; the frames between are written by deepview::writeBounds for the film's
// picture size (within 1/2000 of a pixel of the exact bounds). The geometric factor comes from
// MPFR's correctly rounded logarithm and exponential at a precision taken from the picture size
// and the path, so every machine writes the same texts.

// A start and end view that no film joins: an extent of zero, or an axis turned round.
struct PathError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Path {
public:
    // Throws PathError for views whose extents on an axis differ in sign or are zero.
    Path(const deepview::Bounds &start, const deepview::Bounds &end, int frames);

    int frames() const noexcept { return m_frames; }
    // The exact bounds of frame k (0 <= k < frames).
    deepview::Bounds bounds(int k, int width, int height) const;
    // The texts of frame k: the start's and end's own texts at the ends, written bounds between.
    BoundTexts texts(int k, const BoundTexts &start, const BoundTexts &end, int width, int height,
                     NumberFormat format) const;

    // Keyframes, for films made by scaling: keyframe 0 is the end view, keyframe j is 2^j times
    // as wide in x, on the same path (its y extent falls with it as the frames' does, its centre as
    // the frames' centres), up to the first at least as wide as the start view. Only for a film
    // that zooms in on both axes (else PathError).
    int keyframes() const;
    // The exact bounds of keyframe j (0 <= j < keyframes()) for a picture width x height.
    deepview::Bounds keyframe(int j, int width, int height) const;
    // The keyframe that holds frame k: the narrowest at least as wide in x.
    int keyframeOf(int k, int width, int height) const;

private:
    void checkZoomsIn() const;
    deepview::Bounds m_start, m_end;
    int m_frames;
};

} // namespace mb::film
