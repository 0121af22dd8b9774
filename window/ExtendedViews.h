#pragma once

#include "Explore.h"
#include "Unit1.h"

#include <QObject>

#include <functional>
#include <optional>

namespace mb {

// The views in x87 extended arithmetic, as the window always computed them: Start renders with
// iterieren and exportieren into the module's render state, the step total is insgesamt, the
// navigation buttons write the texts of the extended zoom and pan, and the gestures compute on the
// extended grid of the picture shown. The form holds it from the start and whenever no other
// arithmetic is switched on.
class ExtendedViews : public QObject, public ViewArithmetic {
public:
    explicit ExtendedViews(TForm1 *form);

    void render(TBitmap &surface, const RenderInput &input, const RenderOptions &options) override;
    void renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                      const RenderInput &input, const RenderOptions &options) override;
    QString stepsText() const override;
    BoundTexts zoomIn(const BoundTexts &fields, int width, int height) const override;
    BoundTexts zoomOut(const BoundTexts &fields, int width, int height) const override;
    BoundTexts pan(int direction, const BoundTexts &fields, int width, int height) const override;
    void takeLimit(int32_t limit) override;
    std::optional<int64_t> steps() const override;
    qsizetype posterBytesPerColumn(uint32_t width, uint32_t height, int supersample) const override;
    void checkPoster(const RenderInput &input, uint32_t width, uint32_t height) const override;
    PosterTotals renderPoster(uint32_t width, uint32_t height, const RenderInput &input, const RenderOptions &options,
                              const RowSink &sink) override;
    BoundTexts rectangleView(const PixelRect &rect) const override;
    BoundTexts wheelView(QPoint pixel, int notches) const override;
    BoundTexts centredView(QPoint pixel) const override;
    QString pointText(QPoint pixel) const override;
    std::unique_ptr<PictureMaths> mathsOf(const BoundTexts &texts, int width, int height) const override;

    // The extended grid of the picture shown, once a screen render has completed or been stopped:
    // the one it rendered, or for a picture of another arithmetic its texts as the extended render
    // reads them (none where that reading fails).
    const std::optional<PictureGrid> &grid() const { return m_grid; }

    // A gesture as a function of the maths that computes it, and the picture it was made on: the
    // texts it was drawn from and its size in pixels.
    using Gesture = std::function<BoundTexts(const PictureMaths &)>;
    struct Picture {
        BoundTexts texts;
        int width = 0;
        int height = 0;
    };
    // Takes over a gesture whose view the extended texts cannot hold (ECollapsedView): the new
    // view's texts (the precision that draws them switched on where it must be); none: the gesture
    // fails as it always has, saying where the view goes deeper.
    std::function<std::optional<BoundTexts>(const Gesture &, const Picture &)> deeper;

private:
    void pictureRendering();
    void pictureRendered();
    RenderState extendedReading() const;
    const PictureGrid &shownGrid() const;
    Picture shownPicture() const;

    TForm1 *m_form;
    BoundTexts m_shownTexts;
    std::optional<PictureGrid> m_grid;
};

} // namespace mb
