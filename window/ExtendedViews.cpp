#include "ExtendedViews.h"

#include "Navigation.h"
#include "PngFile.h"

namespace mb {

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

qsizetype ExtendedViews::posterBytesPerColumn(uint32_t width, uint32_t height) const
{
    return pngStreamBytesPerColumn(0, height, width);
}

void ExtendedViews::checkPoster(const RenderInput &input, uint32_t, uint32_t) const
{
    for (const QString *text : {&input.texts.xmin, &input.texts.xmax, &input.texts.ymax, &input.texts.ymin})
        StrToFloat(*text, input.format);
}

QString ExtendedViews::renderPoster(uint32_t width, uint32_t height, const RenderInput &input,
                                    const RenderOptions &options, const RowSink &sink)
{
    RenderState state;
    return QString::number(renderRows(state, int(width), int(height), RowBand{0, height}, input, options, sink));
}

} // namespace mb
