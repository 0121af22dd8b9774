#pragma once

#include "DeepView.h"
#include "Unit1.h"

#include <QObject>

#include <optional>

class QAction;

namespace mb {

// "Beliebige Genauigkeit" in "Ansicht": views of any depth. While it is on, Start renders the four
// field texts exactly with the deep engine through the same live run (the caption shows the
// reference orbit's progress first, then the share of rows), coloured by the chosen scheme as the
// command line colours deep counts; the step total is exact past 2^63. The navigation buttons and
// the gestures on the picture compute their new bounds exactly and write the digits the view needs
// (deepview::writeBounds). Off, the window is as it always was. Views carry the switch: the history,
// the saved pictures and the view text form.
class DeepViews : public QObject, public ViewArithmetic {
public:
    explicit DeepViews(TForm1 *form);

    QAction *BeliebigeGenauigkeit1;
    // Switches deep views on or off, as the menu entry does.
    void setActive(bool on);

    bool active() const override;
    void render(TBitmap &surface, const RenderInput &input, const RenderOptions &options) override;
    void renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                      const RenderInput &input, const RenderOptions &options) override;
    QString stepsText() const override { return m_steps; }
    BoundTexts zoomIn(const BoundTexts &fields, int width, int height) const override;
    BoundTexts zoomOut(const BoundTexts &fields, int width, int height) const override;
    BoundTexts pan(int direction, const BoundTexts &fields, int width, int height) const override;

    // The gestures on the picture last drawn (by either arithmetic), exactly.
    BoundTexts rectangleView(const PixelRect &rect) const;
    BoundTexts wheelView(QPoint pixel, int notches) const;
    BoundTexts centredView(QPoint pixel) const;
    QString pointText(QPoint pixel) const;

    // The step total of the last screen render where it fits 64 bits.
    std::optional<int64_t> steps() const { return m_stepsValue; }

private:
    void screenRenderStarting();
    void screenRenderEnded();
    const deepview::Grid &grid() const;
    // Draws into `surface`; returns the step total over the sample points done.
    unsigned __int128 draw(TBitmap &surface, const RenderInput &input, const RenderOptions &options);

    TForm1 *m_form;
    QString m_steps = QStringLiteral("0");
    std::optional<int64_t> m_stepsValue;
    BoundTexts m_reading;                 // the texts the screen render under way read
    std::optional<deepview::Grid> m_grid; // the picture last drawn, where its texts read exactly
};

} // namespace mb
