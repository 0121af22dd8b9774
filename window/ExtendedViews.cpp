#include "ExtendedViews.h"

#include "Exceptions.h"
#include "Navigation.h"
#include "PngFile.h"

namespace mb {

ExtendedViews::ExtendedViews(TForm1 *form) : m_form(form)
{
    connect(form, &TForm1::screenRenderStarting, this, &ExtendedViews::pictureRendering);
    connect(form, &TForm1::screenRenderCompleted, this, &ExtendedViews::pictureRendered);
    connect(form, &TForm1::screenRenderStopped, this, &ExtendedViews::pictureRendered);
}

// A screen render redraws the picture: until it completes, no grid tells what the picture shows.
void ExtendedViews::pictureRendering()
{
    m_grid.reset();
    m_shownTexts = m_form->boundTexts();
}

void ExtendedViews::pictureRendered()
{
    const int w = m_form->Image1->width(), h = m_form->Image1->height();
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

RenderState ExtendedViews::extendedReading() const
{
    RenderState state;
    loadView(state, RenderInput{m_shownTexts, 50, unit1().numberFormat, nullptr}, m_form->Image1->width(),
             m_form->Image1->height());
    return state;
}

const PictureGrid &ExtendedViews::shownGrid() const
{
    if (!m_grid)
        extendedReading(); // throws the reading's fault
    if (!m_grid)
        throw EInvalidOp();
    return *m_grid;
}

namespace {

// A gesture's bounds that fall together: where another arithmetic can be switched on, the message
// says where the view goes deeper.
BoundTexts withDeeperHint(const TForm1 *form, const std::function<BoundTexts()> &gesture)
{
    try {
        return gesture();
    } catch (const ECollapsedView &e) {
        if (!form->hasOtherArithmetics())
            throw;
        throw Exception(e.message() + QStringLiteral(". „Beliebige Genauigkeit“ im Menü „Ansicht“ geht tiefer"));
    }
}

// The gestures on the extended grid of another picture.
class GridMaths : public PictureMaths {
public:
    GridMaths(const TForm1 *form, const PictureGrid &grid) : m_form(form), m_grid(grid) {}
    BoundTexts rectangleView(const PixelRect &rect) const override
    {
        return withDeeperHint(m_form, [&] { return mb::rectangleView(m_grid, rect, unit1().numberFormat); });
    }
    BoundTexts wheelView(QPoint pixel, int notches) const override
    {
        return withDeeperHint(m_form, [&] { return mb::wheelView(m_grid, pixel, notches, unit1().numberFormat); });
    }
    BoundTexts centredView(QPoint pixel) const override
    {
        return withDeeperHint(m_form, [&] { return mb::centredView(m_grid, pixel, unit1().numberFormat); });
    }
    QString pointText(QPoint pixel) const override { return mb::pointText(m_grid, pixel, unit1().numberFormat); }

private:
    const TForm1 *m_form;
    PictureGrid m_grid;
};

} // namespace

BoundTexts ExtendedViews::rectangleView(const PixelRect &rect) const
{
    return withDeeperHint(m_form, [&] { return mb::rectangleView(shownGrid(), rect, unit1().numberFormat); });
}

BoundTexts ExtendedViews::wheelView(QPoint pixel, int notches) const
{
    return withDeeperHint(m_form, [&] { return mb::wheelView(shownGrid(), pixel, notches, unit1().numberFormat); });
}

BoundTexts ExtendedViews::centredView(QPoint pixel) const
{
    return withDeeperHint(m_form, [&] { return mb::centredView(shownGrid(), pixel, unit1().numberFormat); });
}

std::unique_ptr<PictureMaths> ExtendedViews::mathsOf(const BoundTexts &texts, int width, int height) const
{
    RenderState state;
    loadView(state, RenderInput{texts, 50, unit1().numberFormat, nullptr}, width, height);
    return std::make_unique<GridMaths>(m_form, pictureGrid(state, width, height));
}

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

qsizetype ExtendedViews::posterBytesPerColumn(uint32_t width, uint32_t height, int supersample) const
{
    return pngStreamBytesPerColumn(0, height, width, false, supersample);
}

void ExtendedViews::checkPoster(const RenderInput &input, uint32_t, uint32_t) const
{
    for (const QString *text : {&input.texts.xmin, &input.texts.xmax, &input.texts.ymax, &input.texts.ymin})
        StrToFloat(*text, input.format);
}

PosterTotals ExtendedViews::renderPoster(uint32_t width, uint32_t height, const RenderInput &input,
                                         const RenderOptions &options, const RowSink &sink)
{
    RenderState state;
    return {QString::number(renderRows(state, int(width), int(height), RowBand{0, height}, input, options, sink)), {}};
}

} // namespace mb
