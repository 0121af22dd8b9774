#pragma once

#include "DeepView.h"
#include "RowSource.h"
#include "Unit1.h"

#include <QObject>

#include <memory>
#include <optional>

class QAction;

namespace mb {

namespace deep {
class Engine;
struct Reference;
} // namespace deep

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
    // "Iterationsgrenze …": a limit of deep views beyond the scroll bar's (up to 10^9). Checked
    // while one is fixed; moving the scroll bar gives the limit back to it.
    QAction *Iterationsgrenze1;
    // Switches deep views on or off, as the menu entry does.
    void setActive(bool on);
    void Iterationsgrenze1Click(QObject *sender);
    // The dialog of "Iterationsgrenze …" with `suggested` in it, for the views now in place (deep
    // ones up to 10^9, else the scroll bar's range): the limit the user confirms is taken as a
    // view's limit is; a cancel keeps the limit as it is. True when confirmed.
    bool offerLimit(int64_t suggested);
    // Puts a view's limit in place: the scroll bar's position where it takes it, else (a deep view's
    // limit past the scroll bar's range) the fixed limit of deep views.
    void takeLimit(int32_t limit) override;
    void released() override;
    void selected(bool on) override;
    QString precision() const override;
    std::optional<int32_t> fixedLimit() const { return m_limit; }
    int32_t limit(int32_t scrollBar) const override { return m_limit.value_or(scrollBar); }

    bool active() const;
    bool showsTextEnds() const override { return true; }
    void render(TBitmap &surface, const RenderInput &input, const RenderOptions &options) override;
    void renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                      const RenderInput &input, const RenderOptions &options) override;
    QString stepsText() const override { return m_steps; }
    BoundTexts zoomIn(const BoundTexts &fields, int width, int height) const override;
    BoundTexts zoomOut(const BoundTexts &fields, int width, int height) const override;
    BoundTexts pan(int direction, const BoundTexts &fields, int width, int height) const override;

    // The gestures on the picture last drawn (by either arithmetic), exactly.
    BoundTexts rectangleView(const PixelRect &rect) const override;
    BoundTexts wheelView(QPoint pixel, int notches) const override;
    BoundTexts centredView(QPoint pixel) const override;
    QString pointText(QPoint pixel) const override;
    std::unique_ptr<PictureMaths> mathsOf(const BoundTexts &texts, int width, int height) const override;

    // "Poster speichern …": the view of `input` at width x height, each finished row handed to `sink`
    // in order. checkPoster throws what the render would throw for the view before it starts: a
    // text the deep engine cannot take, a limit out of range, a reference orbit the memory cannot
    // hold.
    qsizetype posterBytesPerColumn(uint32_t width, uint32_t height, int supersample) const override;
    void checkPoster(const RenderInput &input, uint32_t width, uint32_t height) const override;
    PosterTotals renderPoster(uint32_t width, uint32_t height, const RenderInput &input, const RenderOptions &options,
                              const RowSink &sink) override;

    // Whether the last screen render took the reference orbit of the view before.
    bool reusedReference() const { return m_reused; }
    // Draws the shown deep view again, from its own texts.
    void drawShownAgain();

    // The step total of the last screen render where it fits 64 bits.
    std::optional<int64_t> steps() const override { return m_stepsValue; }
    std::optional<int64_t> undecided() const override { return m_undecided; }

private:
    void screenRenderStarting();
    void screenRenderEnded();
    const deepview::Grid &grid() const;
    // `reuse`: a reference the engine may take where it serves the view (see deep::Engine).
    static std::unique_ptr<deep::Engine> engineFor(const RenderInput &input, uint32_t width, uint32_t height,
                                                   std::shared_ptr<const deep::Reference> reuse = {});
    // Renders a width x height picture through the render core into `to`; `totals` hold
    // the step total over the sample points done, also when it throws.
    void draw(uint32_t width, uint32_t height, const RenderInput &input, const RenderOptions &options,
              const RowConsumer &to, SourceTotals &totals);

    TForm1 *m_form;
    QString m_steps = QStringLiteral("0");
    std::optional<int64_t> m_stepsValue;
    std::optional<int64_t> m_undecided;   // of the last screen render
    BoundTexts m_reading;                 // the texts the screen render under way read
    std::optional<deepview::Grid> m_grid; // the picture last drawn, where its texts read exactly
    // The last view's reference orbit: a view inside it (a wheel notch, a drag, "Tiefer") drawn in
    // bands takes it instead of computing its own. Smooth colours take the view's own, as their
    // norms must be the command line's to the last bit.
    std::shared_ptr<const deep::Reference> m_reference;
    bool m_reused = false;
    std::optional<int32_t> m_limit; // fixed with "Iterationsgrenze …"
    void showLimit();
};

} // namespace mb
