#include "ExtendedViews.h"

#include "Navigation.h"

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

} // namespace mb
