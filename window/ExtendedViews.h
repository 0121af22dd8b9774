#pragma once

#include "Unit1.h"

namespace mb {

// The views in x87 extended arithmetic, as the window always computed them: Start renders with
// iterieren and exportieren into the module's render state, the step total is insgesamt, and the
// navigation buttons write the texts of the extended zoom and pan. The form holds it from the
// start and whenever no other arithmetic is switched on.
class ExtendedViews : public ViewArithmetic {
public:
    explicit ExtendedViews(TForm1 *form) : m_form(form) {}
    void render(TBitmap &surface, const RenderInput &input, const RenderOptions &options) override;
    void renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                      const RenderInput &input, const RenderOptions &options) override;
    QString stepsText() const override;
    BoundTexts zoomIn(const BoundTexts &fields, int width, int height) const override;
    BoundTexts zoomOut(const BoundTexts &fields, int width, int height) const override;
    BoundTexts pan(int direction, const BoundTexts &fields, int width, int height) const override;
    void takeLimit(int32_t limit) override;
    std::optional<int64_t> steps() const override;
    qsizetype posterBytesPerColumn(uint32_t width, uint32_t height) const override;
    void checkPoster(const RenderInput &input, uint32_t width, uint32_t height) const override;
    QString renderPoster(uint32_t width, uint32_t height, const RenderInput &input, const RenderOptions &options,
                         const RowSink &sink) override;

private:
    TForm1 *m_form;
};

} // namespace mb
