/*
 * Draws views with deep::Engine in place of the extended arithmetic and supplies the exact zoom,
 * pan and pixel gestures for them. Screen, export and poster drawing share draw(), which builds an
 * engine from the bound texts and sends its rows to a bitmap or a sink. The engine's reference is
 * kept in m_reference and offered to a later engine, until the switch goes off or a new one is
 * needed. The start of a screen render notes the bound texts, and its end turns them into m_grid,
 * from which the pixel gestures start. An iteration limit fixed apart from the scroll bar is held
 * in m_limit.
 */
#include "DeepViews.h"

#include "DeepEngine.h"
#include "DeepSource.h"
#include "Exceptions.h"
#include "Handler.h"
#include "PngFile.h"
#include "SystemMemory.h"
#include "ViewRecord.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <vector>

namespace mb {

DeepViews::DeepViews(TForm1 *form) : QObject(form), m_form(form)
{
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    // Before the views as files, which stay the menu's last entries.
    BeliebigeGenauigkeit1 = new QAction(QStringLiteral("Beliebige Genauigkeit"), ansicht);
    BeliebigeGenauigkeit1->setCheckable(true);
    BeliebigeGenauigkeit1->setChecked(false);
    // Stays null when the menu has no separator; insertAction() then appends at the end.
    QAction *before = nullptr;
    for (QAction *a : ansicht->actions())
        if (a->isSeparator()) {
            before = a;
            break;
        }
    ansicht->insertAction(before, BeliebigeGenauigkeit1);
    Iterationsgrenze1 = new QAction(ansicht);
    Iterationsgrenze1->setCheckable(true);
    ansicht->insertAction(before, Iterationsgrenze1);
    showLimit();
    // The form's views take this arithmetic while the switch is on, the extended one otherwise.
    form->addViewArithmetic(this);
    // Uses toggled, not triggered, so that setActive() and selected() switch the arithmetic just
    // as a click does.
    connect(BeliebigeGenauigkeit1, &QAction::toggled, this, [this](bool on) {
        m_form->setViewArithmetic(on ? this : nullptr);
        if (!on)
            m_reference.reset(); // its memory back while the extended engine draws
        showLimit();
    });
    connectHandler(Iterationsgrenze1, &QAction::triggered, this, &DeepViews::Iterationsgrenze1Click);
    // The user's scroll bar (or a view's limit it takes) sets the limit again.
    form->ScrollBar1->onChange = [previous = form->ScrollBar1->onChange, this] {
        if (previous)
            previous();
        m_limit.reset();
        showLimit();
    };
    // A completed and a stopped render end alike here, since the grid depends on the bounds and
    // the size, not on how many points were drawn.
    connect(form, &TForm1::screenRenderStarting, this, &DeepViews::screenRenderStarting);
    connect(form, &TForm1::screenRenderCompleted, this, &DeepViews::screenRenderEnded);
    connect(form, &TForm1::screenRenderStopped, this, &DeepViews::screenRenderEnded);
}

void DeepViews::setActive(bool on)
{
    BeliebigeGenauigkeit1->setChecked(on);
}

void DeepViews::showLimit()
{
    Iterationsgrenze1->setEnabled(active());
    Iterationsgrenze1->setChecked(m_limit.has_value());
    Iterationsgrenze1->setText(m_limit ? QStringLiteral("Iterationsgrenze %1 …").arg(*m_limit)
                                       : QStringLiteral("Iterationsgrenze …"));
}

void DeepViews::Iterationsgrenze1Click(QObject *)
{
    showLimit(); // the entry's check mark shows whether a limit is fixed, not the click
    bool ok = false;
    const int value = QInputDialog::getInt(
        m_form, QStringLiteral("Iterationsgrenze"),
        QStringLiteral("Höchstzahl der Schritte je Punkt in tiefen Ansichten (2 bis %1).\nDie Referenzbahn braucht "
                       "je Schritt 38 Bytes Speicher, bis zu 136, wo Punkte genauer gerechnet werden:")
            .arg(deep::maxLimit),
        limit(m_form->ScrollBar1->position()), 2, int(deep::maxLimit), 1, &ok);
    if (!ok)
        return;
    // The scroll bar is not moved along, as its handler would drop this limit again.
    m_limit = value;
    showLimit();
}

// Offers a limit in the range of the arithmetic in use: 2 to deep::maxLimit here, the scroll bar's
// own range otherwise. The suggestion is clamped as a 64-bit number before it becomes an int, so a
// huge one turns into the upper end instead of wrapping. Returns false, with nothing changed, when
// the user cancels.
bool DeepViews::offerLimit(int64_t suggested)
{
    const bool deep = active();
    const ScrollBarModel &bar = m_form->ScrollBar1->model();
    const int low = deep ? 2 : int(bar.min()), high = deep ? int(deep::maxLimit) : int(bar.max());
    bool ok = false;
    const int value = QInputDialog::getInt(
        m_form, QStringLiteral("Iterationsgrenze"),
        QStringLiteral("Vorgeschlagene Höchstzahl der Schritte je Punkt für die neue Ansicht (%1 bis %2):")
            .arg(low)
            .arg(high),
        int(std::clamp<int64_t>(suggested, low, high)), low, high, 1, &ok);
    if (!ok)
        return false;
    // Goes through the form, because the arithmetic in use need not be this one.
    m_form->viewArithmetic().takeLimit(value);
    return true;
}

// The bar is tried first, and m_limit takes over only if the bar does not read back the same
// number. With a bar that ends at 1000, a limit of 800 stays with the bar and 5000 goes into
// m_limit.
void DeepViews::takeLimit(int32_t limit)
{
    m_form->ScrollBar1->setPosition(limit);
    if (m_form->ScrollBar1->position() != limit)
        m_limit = limit;
    else
        m_limit.reset();
    showLimit();
}

void DeepViews::released()
{
    m_limit.reset();
    showLimit();
}

void DeepViews::selected(bool on)
{
    // An unchanged check mark emits no toggled, so a call from within the switch's own handler
    // goes no further.
    BeliebigeGenauigkeit1->setChecked(on);
}

QString DeepViews::precision() const
{
    return QString::fromLatin1(precisionDeep);
}

bool DeepViews::active() const
{
    return BeliebigeGenauigkeit1->isChecked();
}

void DeepViews::screenRenderStarting()
{
    // Noted at the start, so the grid is built from the texts the render began with, whatever the
    // fields hold at its end. Until then there is no grid.
    m_reading = m_form->boundTexts();
    m_grid.reset();
}

void DeepViews::screenRenderEnded()
{
    try {
        m_grid = deepview::Grid{deepview::readBounds(m_reading, unit1().numberFormat), m_form->Image1->width(),
                                m_form->Image1->height()};
    } catch (const Exception &) {
        m_grid.reset(); // an extended view whose texts the deep reading refuses: no exact gestures
    }
}

// The pixel gestures come through here and throw without a grid; pointText() and drawShownAgain()
// test m_grid themselves and do nothing instead.
const deepview::Grid &DeepViews::grid() const
{
    if (!m_grid)
        throw Exception(QStringLiteral("Die Grenzen des Bildes lassen sich nicht genau lesen"));
    return *m_grid;
}

// Builds an engine for the view or throws: for a limit out of range, for bounds the engine
// refuses, or for a reference that would not fit into memory. An offered reference need not be
// taken; reusesReference() tells whether it was.
std::unique_ptr<deep::Engine> DeepViews::engineFor(const RenderInput &input, uint32_t w, uint32_t h,
                                                   std::shared_ptr<const deep::Reference> reuse)
{
    const NumberFormat format = input.format;
    // The upper bound ymax comes before ymin, and the numbers 0 to 3 follow this order.
    const deep::Texts texts{
        deepview::engineText(input.texts.xmin, format, 0), deepview::engineText(input.texts.xmax, format, 1),
        deepview::engineText(input.texts.ymax, format, 2), deepview::engineText(input.texts.ymin, format, 3)};
    const int64_t limit = input.limit;
    if (limit < 2 || limit > deep::maxLimit)
        throw EInvalidOp();
    std::unique_ptr<deep::Engine> engine;
    try {
        engine = std::make_unique<deep::Engine>(texts, w, h, limit, deep::EngineOptions{}, std::move(reuse));
    } catch (const deep::InputError &e) {
        throw deepview::viewFault(e.field, e.message);
    }
    // At 38 bytes a step and a limit of 1000000 this asks for 38000038 bytes. A reused reference
    // is in memory already and is not counted again. What remains available becomes the engine's
    // limit for later reference memory.
    if (const int64_t bytes = int64_t(engine->referenceBytesPerStep()) * (limit + 1),
        available = availableMemoryLimit();
        !engine->reusesReference()) {
        if (bytes > available)
            throw deepview::referenceTooLarge(limit, bytes, available, format);
        engine->limitLaterReferenceBytes(available - bytes);
    }
    return engine;
}

void DeepViews::draw(uint32_t w, uint32_t h, const RenderInput &input, const RenderOptions &options,
                     const RowConsumer &to, SourceTotals &totals)
{
    totals = {};
    // Supersampled: the engine computes the grid of the samples, N times the picture's size.
    const uint64_t n = uint64_t(std::max(options.supersample, 1));
    // Multiplied in 64 bits and refused before the casts below could cut the product: a width of
    // 2000000000 with 3 samples makes 6000000000, more than 32 bits hold.
    if (uint64_t(w) * n >= UINT32_MAX || uint64_t(h) * n >= UINT32_MAX)
        throw EOutOfResources();
    // Smooth colours offer no old reference, because the norms of a picture drawn from a reused
    // one do not count as its own. Palette colours may reuse it.
    const std::unique_ptr<deep::Engine> engine =
        engineFor(input, uint32_t(w * n), uint32_t(h * n), input.colours ? nullptr : m_reference);
    const int64_t limit = input.limit;
    if (!engine->reusesReference())
        m_reference.reset(); // its memory is the new one's

    const Palette *palette = input.palette;
    const int64_t schemeMax = schemeLimits(unit1().scheme).max;
    // Without smooth colours the palette is read, so input.palette must then be set. The locals
    // are captured by reference and live until renderSource() has returned.
    const SourceColour colour = [&](const SourcePoint &p) {
        return input.colours ? input.colours->colour(int32_t(p.count), Extended(p.norm), int32_t(limit))
                             : bandColour(p, *palette, schemeMax, limit);
    };
    // The reference orbit first, then the rows, in one share: a new reference takes the first
    // quarter of it, a reference kept from the view before none.
    constexpr int whole = 10000;
    const int referenceShare = engine->reusesReference() ? 0 : whole / 4;
    RenderOptions drawing = options;
    // With a limit of 1000, 400 finished steps report 400 * 2500 / 1000, which is 1000 of 10000.
    drawing.preparing = [&](int64_t done, int64_t) {
        if (options.progress && referenceShare > 0)
            options.progress(int(std::clamp<int64_t>(done, 0, limit) * referenceShare / limit), whole);
    };
    if (options.progress)
        drawing.progress = [&](int done, int all) {
            // The rows share what the reference left: after a new one, half of the rows report
            // 2500 + 3750, which is 6250. A total of 0 would divide by zero and reports the
            // reference's share alone.
            options.progress(referenceShare + (all > 0 ? int(int64_t(done) * (whole - referenceShare) / all) : 0),
                             whole);
        };
    DeepSource source(*engine);
    try {
        renderSource(source, w, h, RowBand{0, h}, colour, drawing, to, totals);
    } catch (...) {
        // A stopped or failed drawing still hands on the reference, if the engine has one, so that
        // the next attempt need not compute it again.
        if (engine->reference())
            m_reference = engine->reference();
        throw;
    }
    m_reference = engine->reference();
    // Exports and posters pass no keep, so ownNorms and m_reused describe the picture on the
    // screen. ColourMenu::apply() reads ownNorms to choose between re-colouring and drawing again.
    if (KeptPoints *keep = options.keep) {
        keep->ownNorms = !engine->reusesReference();
        m_reused = engine->reusesReference();
    }
}

void DeepViews::render(TBitmap &surface, const RenderInput &input, const RenderOptions &options)
{
    // The figures of the picture before are cleared first. A stopped render then leaves only the
    // steps done so far, and any other failure leaves 0; the number and the undecided points are
    // set on completion alone.
    m_steps = QStringLiteral("0");
    m_stepsValue.reset();
    m_undecided.reset();
    SourceTotals totals;
    try {
        draw(uint32_t(surface.width()), uint32_t(surface.height()), input, options, RowConsumer{&surface, {}}, totals);
    } catch (const RenderStopped &) {
        m_steps = QString::fromStdString(deep::decimalText(totals.steps));
        throw;
    }
    m_steps = QString::fromStdString(deep::decimalText(totals.steps));
    // The number stays empty when the total exceeds 64 signed bits; the text holds it in full.
    if (totals.steps <= uint64_t(std::numeric_limits<int64_t>::max()))
        m_stepsValue = int64_t(totals.steps);
    m_undecided = int64_t(totals.undecided);
}

void DeepViews::renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                             const RenderInput &input, const RenderOptions &options)
{
    bitmap = std::make_unique<TBitmap>();
    bitmap->setWidth(StrToInt(widthText));
    bitmap->setHeight(StrToInt(heightText));
    RenderOptions plain = options;
    // The kept points belong to the picture on the screen. Left in place, this pointer would let
    // draw() change their ownNorms and m_reused for an export.
    plain.keep = nullptr;
    plain.rowsFinished = nullptr;
    plain.coarseStep = 0; // the coarse pass is the screen's
    // The total stays the screen render's.
    SourceTotals totals;
    draw(uint32_t(bitmap->width()), uint32_t(bitmap->height()), input, plain, RowConsumer{bitmap.get(), {}}, totals);
}

PosterTotals DeepViews::renderPoster(uint32_t width, uint32_t height, const RenderInput &input,
                                     const RenderOptions &options, const RowSink &sink)
{
    RenderOptions plain = options;
    plain.keep = nullptr;
    plain.rowsFinished = nullptr;
    plain.coarseStep = 0; // the coarse pass is the screen's
    SourceTotals totals;
    // No bitmap here: the rows go to the sink.
    draw(width, height, input, plain, RowConsumer{nullptr, sink}, totals);
    // The totals are returned, not stored, so the figures of the screen's picture stay as they
    // are.
    return {QString::fromStdString(deep::decimalText(totals.steps)), int64_t(totals.undecided)};
}

// Puts the shown picture's bounds back into the fields, which may hold others by now, before it
// starts the drawing. Without a grid, as during a render or when the bounds could not be read, it
// does nothing.
void DeepViews::drawShownAgain()
{
    if (!m_grid)
        return;
    m_form->setBoundTexts(m_reading);
    m_form->startIfEnabled();
}

void DeepViews::checkPoster(const RenderInput &input, uint32_t width, uint32_t height) const
{
    if (width == 0 || height == 0)
        throw EOutOfResources();
    // The engine is thrown away at once; only the exceptions matter. No reference is offered, so
    // the memory check is made in full.
    engineFor(input, width, height);
}

qsizetype DeepViews::posterBytesPerColumn(uint32_t width, uint32_t height, int supersample) const
{
    return sourceStreamBytesPerColumn(0, std::size_t(height) + 1, width, supersample) + pngWriterBytesPerColumn();
}

// Zooming and panning by steps work on the fields' texts and need no grid. The rectangle, wheel
// and centring gestures start from the picture last drawn.
BoundTexts DeepViews::zoomIn(const BoundTexts &fields, int width, int height) const
{
    return deepview::zoomIn(fields, width, height, unit1().numberFormat);
}

BoundTexts DeepViews::zoomOut(const BoundTexts &fields, int width, int height) const
{
    return deepview::zoomOut(fields, width, height, unit1().numberFormat);
}

BoundTexts DeepViews::pan(int direction, const BoundTexts &fields, int width, int height) const
{
    return deepview::pan(PanDirection(direction), fields, width, height, unit1().numberFormat);
}

BoundTexts DeepViews::rectangleView(const PixelRect &rect) const
{
    return deepview::rectangleView(grid(), rect, unit1().numberFormat);
}

BoundTexts DeepViews::wheelView(QPoint pixel, int notches) const
{
    return deepview::wheelView(grid(), pixel, notches, unit1().numberFormat);
}

BoundTexts DeepViews::centredView(QPoint pixel) const
{
    return deepview::centredView(grid(), pixel, unit1().numberFormat);
}

// Gives an empty text without a grid, where the gestures throw.
QString DeepViews::pointText(QPoint pixel) const
{
    return m_grid ? deepview::pointText(*m_grid, pixel, unit1().numberFormat) : QString();
}

namespace {

// The exact gestures on another picture.
class ExactMaths : public PictureMaths {
public:
    explicit ExactMaths(deepview::Grid grid) : m_grid(std::move(grid)) {}
    BoundTexts rectangleView(const PixelRect &rect) const override
    {
        return deepview::rectangleView(m_grid, rect, unit1().numberFormat);
    }
    BoundTexts wheelView(QPoint pixel, int notches) const override
    {
        return deepview::wheelView(m_grid, pixel, notches, unit1().numberFormat);
    }
    BoundTexts centredView(QPoint pixel) const override
    {
        return deepview::centredView(m_grid, pixel, unit1().numberFormat);
    }
    QString pointText(QPoint pixel) const override { return deepview::pointText(m_grid, pixel, unit1().numberFormat); }

private:
    // A copy of its own, so later renders, which replace the grid of DeepViews, do not change it.
    deepview::Grid m_grid;
};

} // namespace

// The texts are read at once, in the number format now set. Ones that readBounds() refuses throw
// to the caller here, while screenRenderEnded() catches that and goes without a grid.
std::unique_ptr<PictureMaths> DeepViews::mathsOf(const BoundTexts &texts, int width, int height) const
{
    return std::make_unique<ExactMaths>(
        deepview::Grid{deepview::readBounds(texts, unit1().numberFormat), width, height});
}

} // namespace mb
