/*
 * Renders, zooms and pans in extended arithmetic, and turns gestures on a picture into the bound
 * texts of a new view. Signals of the form keep the state behind the gestures: the start of a
 * screen render drops the grid and notes the bounds, its end builds a new grid. Rectangle, wheel
 * and centring gestures run through gestureOn, on the shown grid or on one that mathsOf built for
 * another picture, and can be handed to `deeper` when their bounds collapse. Screen renders,
 * panning and the step total share the render state in unit1(), while posters and readings of
 * texts fill a state of their own.
 */
#include "ExtendedViews.h"

#include "Exceptions.h"
#include "Navigation.h"
#include "PngFile.h"

namespace mb {

ExtendedViews::ExtendedViews(TForm1 *form) : m_form(form)
{
    connect(form, &TForm1::screenRenderStarting, this, &ExtendedViews::pictureRendering);
    connect(form, &TForm1::screenRenderCompleted, this, &ExtendedViews::pictureRendered);
    // A stopped render takes the same path as a completed one, so its picture gets a grid for the
    // gestures too.
    connect(form, &TForm1::screenRenderStopped, this, &ExtendedViews::pictureRendered);
}

// A screen render redraws the picture: until it completes, no grid tells what the picture shows.
void ExtendedViews::pictureRendering()
{
    m_grid.reset();
    // extendedReading and shownPicture work from this copy later, whatever bounds the form gives
    // by then.
    m_shownTexts = m_form->boundTexts();
}

void ExtendedViews::pictureRendered()
{
    const int w = m_form->Image1->width(), h = m_form->Image1->height();
    // render() leaves its view in unit1().render; when another arithmetic is current, that state
    // need not match the picture. The comparison converts `this` to its ViewArithmetic base, so it
    // holds although QObject is the first base.
    if (&m_form->viewArithmetic() == this) {
        m_grid = pictureGrid(unit1().render, w, h);
        return;
    }
    // Another arithmetic's picture: its texts as the extended render reads them, for the gestures
    // once it is switched off; none where that reading fails (the gesture then says why).
    m_grid.reset();
    try {
        m_grid = pictureGrid(extendedReading(), w, h);
    } catch (const Exception &) {
    }
}

// Loads the noted texts into a fresh state, so that unit1().render, which panning and the step
// total read, stays untouched.
RenderState ExtendedViews::extendedReading() const
{
    RenderState state;
    loadView(state, RenderInput{m_shownTexts, 50, unit1().numberFormat, nullptr}, m_form->Image1->width(),
             m_form->Image1->height());
    return state;
}

// Without a grid the texts are read a second time just to raise the error that pictureRendered
// swallowed. Where they do read, for instance while a render is under way, EInvalidOp is thrown
// instead.
const PictureGrid &ExtendedViews::shownGrid() const
{
    if (!m_grid)
        extendedReading(); // throws the reading's fault
    if (!m_grid)
        throw EInvalidOp();
    return *m_grid;
}

namespace {

// The gestures on an extended grid.
class GridMaths : public PictureMaths {
public:
    explicit GridMaths(const PictureGrid &grid) : m_grid(grid) {}
    BoundTexts rectangleView(const PixelRect &rect) const override
    {
        // The prefix mb:: is needed: inside the class the plain name finds this member, which
        // hides the free function.
        return mb::rectangleView(m_grid, rect, unit1().numberFormat);
    }
    BoundTexts wheelView(QPoint pixel, int notches) const override
    {
        return mb::wheelView(m_grid, pixel, notches, unit1().numberFormat);
    }
    BoundTexts centredView(QPoint pixel) const override { return mb::centredView(m_grid, pixel, unit1().numberFormat); }
    QString pointText(QPoint pixel) const override { return mb::pointText(m_grid, pixel, unit1().numberFormat); }

private:
    // A copy, so that a render that resets the grid of the views cannot take it from under a
    // gesture.
    PictureGrid m_grid;
};

// A gesture on the extended grid of a picture. Bounds that fall together go to `deeper` where it
// takes them; else, where another arithmetic can be switched on, the message says where the view
// goes deeper.
BoundTexts gestureOn(const TForm1 *form, const ExtendedViews &views, const PictureGrid &grid,
                     const ExtendedViews::Picture &picture, const ExtendedViews::Gesture &gesture)
{
    try {
        // The maths is a temporary that ends with this statement: a gesture must return its texts
        // and keep no reference to it.
        return gesture(GridMaths(grid));
    } catch (const ECollapsedView &e) {
        if (views.deeper)
            if (std::optional<BoundTexts> texts = views.deeper(gesture, picture))
                return *texts;
        // Rethrown as it is, still an ECollapsedView; with the hint added below it becomes a plain
        // Exception, which a handler for ECollapsedView does not catch.
        if (!form->hasOtherArithmetics())
            throw;
        throw Exception(e.message() + QStringLiteral(". „Beliebige Genauigkeit“ im Menü „Ansicht“ geht tiefer"));
    }
}

// The gestures on the extended grid of another picture.
class OtherPictureMaths : public PictureMaths {
public:
    OtherPictureMaths(const TForm1 *form, const ExtendedViews &views, const PictureGrid &grid,
                      ExtendedViews::Picture picture)
        : m_form(form), m_views(views), m_grid(grid), m_picture(std::move(picture))
    {
    }
    BoundTexts rectangleView(const PixelRect &rect) const override
    {
        return gestureOn(m_form, m_views, m_grid, m_picture,
                         [&](const PictureMaths &m) { return m.rectangleView(rect); });
    }
    BoundTexts wheelView(QPoint pixel, int notches) const override
    {
        return gestureOn(m_form, m_views, m_grid, m_picture,
                         [&](const PictureMaths &m) { return m.wheelView(pixel, notches); });
    }
    BoundTexts centredView(QPoint pixel) const override
    {
        return gestureOn(m_form, m_views, m_grid, m_picture,
                         [&](const PictureMaths &m) { return m.centredView(pixel); });
    }
    QString pointText(QPoint pixel) const override { return mb::pointText(m_grid, pixel, unit1().numberFormat); }

private:
    const TForm1 *m_form;
    // A reference, so the maths from mathsOf must not outlive these views. `deeper` is looked up
    // when a gesture collapses, so one that is set after mathsOf counts as well.
    const ExtendedViews &m_views;
    PictureGrid m_grid;
    ExtendedViews::Picture m_picture;
};

} // namespace

BoundTexts ExtendedViews::rectangleView(const PixelRect &rect) const
{
    // Passed as a function and not as a result, so that `deeper` can run the same gesture again on
    // other maths. It holds `rect` by reference and must not be kept beyond this call.
    return gestureOn(m_form, *this, shownGrid(), shownPicture(),
                     [&](const PictureMaths &m) { return m.rectangleView(rect); });
}

BoundTexts ExtendedViews::wheelView(QPoint pixel, int notches) const
{
    return gestureOn(m_form, *this, shownGrid(), shownPicture(),
                     [&](const PictureMaths &m) { return m.wheelView(pixel, notches); });
}

BoundTexts ExtendedViews::centredView(QPoint pixel) const
{
    return gestureOn(m_form, *this, shownGrid(), shownPicture(),
                     [&](const PictureMaths &m) { return m.centredView(pixel); });
}

ExtendedViews::Picture ExtendedViews::shownPicture() const
{
    return {m_shownTexts, m_form->Image1->width(), m_form->Image1->height()};
}

// Texts that do not read throw straight to the caller here, whereas pictureRendered catches that
// and goes without a grid.
std::unique_ptr<PictureMaths> ExtendedViews::mathsOf(const BoundTexts &texts, int width, int height) const
{
    RenderState state;
    loadView(state, RenderInput{texts, 50, unit1().numberFormat, nullptr}, width, height);
    return std::make_unique<OtherPictureMaths>(m_form, *this, pictureGrid(state, width, height),
                                               Picture{texts, width, height});
}

// Does not go through shownGrid as the gestures do: without a grid the answer is an empty string,
// not an exception.
QString ExtendedViews::pointText(QPoint pixel) const
{
    return m_grid ? mb::pointText(*m_grid, pixel, unit1().numberFormat) : QString();
}

void ExtendedViews::render(TBitmap &surface, const RenderInput &input, const RenderOptions &options)
{
    iterieren(unit1().render, surface, surface.width(), surface.height(), input, options);
}

void ExtendedViews::renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                                 const RenderInput &input, const RenderOptions &options)
{
    exportieren(unit1().render, bitmap, widthText, heightText, input, options);
}

QString ExtendedViews::stepsText() const
{
    return IntToStr(unit1().render.insgesamt);
}

// The picture's size goes unused: this zoom works on the texts alone.
BoundTexts ExtendedViews::zoomIn(const BoundTexts &fields, int, int) const
{
    return mb::zoomIn(fields, unit1().numberFormat);
}

BoundTexts ExtendedViews::zoomOut(const BoundTexts &fields, int, int) const
{
    return mb::zoomOut(fields, unit1().numberFormat);
}

BoundTexts ExtendedViews::pan(int direction, const BoundTexts &fields, int, int) const
{
    BoundTexts texts = fields;
    // mb::pan changes the texts it is given, hence the copy. The cast checks nothing, so
    // `direction` must be a value of PanDirection.
    mb::pan(PanDirection(direction), texts, unit1().render, unit1().numberFormat);
    return texts;
}

void ExtendedViews::takeLimit(int32_t limit)
{
    m_form->ScrollBar1->setPosition(limit);
}

std::optional<int64_t> ExtendedViews::steps() const
{
    return unit1().render.insgesamt;
}

// The film multiplies this by the plain width, without the sampling factor, so the factor has to
// be counted in here.
qsizetype ExtendedViews::posterBytesPerColumn(uint32_t width, uint32_t height, int supersample) const
{
    return pngStreamBytesPerColumn(0, height, width, false, supersample);
}

void ExtendedViews::checkPoster(const RenderInput &input, uint32_t, uint32_t) const
{
    // Converted only for the exception on a text that is no number; the values are dropped.
    for (const QString *text : {&input.texts.xmin, &input.texts.xmax, &input.texts.ymax, &input.texts.ymin})
        StrToFloat(*text, input.format);
}

PosterTotals ExtendedViews::renderPoster(uint32_t width, uint32_t height, const RenderInput &input,
                                         const RenderOptions &options, const RowSink &sink)
{
    // A local state: posters and film frames leave the step total and the panning of the shown
    // picture alone.
    RenderState state;
    return {QString::number(renderRows(state, int(width), int(height), RowBand{0, height}, input, options, sink)), {}};
}

} // namespace mb
