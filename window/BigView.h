#pragma once

#include "Render.h"
#include "RenderState.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class TForm1;

namespace mb {

class Exploring;
class PictureMaths;
class RunGuard;
class ViewArithmetic;

// "Große Ansicht" in "Ansicht": a second window that shows the view of the form's picture at the
// window's own size with square pixels, the view widened about its centre to the window's shape
// (fitToShape). The form's arithmetic draws it through the render core after every picture the
// form draws, and again once a resized window rests; its render is a live run of its own (the
// window's caption shows the share done, Esc stops it, the rows done stay). Its gestures and keys
// are those of the form's picture (Exploring): they write the form's fields, run Start and go into
// the history, so the form's picture and this one always show the same view. A gesture here draws
// this picture first, as a gesture's run (gestures meanwhile stop it for theirs), then the form's;
// the fields take the form's view moved and scaled as the gesture moved this one, so they keep
// their shape and this picture shows them widened. Each new view shows at once as the old picture
// moved and scaled to it, which the render's rows then replace. F11 switches full screen on and
// off; Esc outside a render leaves it. A right click offers "Kantenglättung" ("Aus" at first,
// 2 x 2 to 4 x 4): its pixels as the means of that many samples (RenderOptions::supersample), drawn
// again at once.
class BigView : public QObject {
public:
    BigView(TForm1 *form, Exploring *exploring);
    ~BigView() override;

    QAction *GrosseAnsicht1;
    void GrosseAnsicht1Click(QObject *sender);

    QWidget *window() const { return m_window; }
    QWidget *picture() const { return m_picture; }
    // The picture's pixels as its render left them (none before the first), and the texts they
    // were drawn from.
    const QImage &image() const { return m_image; }
    const BoundTexts &imageTexts() const { return m_imageTexts; }
    void toggleFullScreen();
    // The gestures on the picture shown (none: nothing drawn, or a render under way that is no
    // gesture's); the views they give are the fields' views.
    const PictureMaths *maths() const;
    bool fullScreen() const { return m_fullScreen; }
    // "Kantenglättung": the menu of the right click, and the samples its choice takes.
    QMenu *smoothingMenu() const { return m_smoothing; }
    int supersample() const { return m_supersample; }

    // What happens, in order, for the tests: "preview" when a picture moved to a new view has been
    // painted, "rows" when the render has drawn its first rows, "drawn" when it has completed.
    std::function<void(const char *)> observe;

    // Painting and sizing of the picture (called by its widget).
    void paint(QWidget *on);
    void pictureResized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Source {
        BoundTexts texts;
        RenderInput input;
        ViewArithmetic *arithmetic;
    };
    void formRendering();
    void followColouring(QMenu *menu);
    void settleLater();
    void settle();
    bool render(bool byGesture = false);
    void gestureStart();
    bool showsAlready(const Source &source) const;
    void showPreview(const BoundTexts &texts);
    void note(const char *event);

    TForm1 *m_form;
    QWidget *m_window;
    QWidget *m_picture;
    std::optional<Source> m_starting; // the form's render under way reads this
    std::optional<Source> m_source;   // the view of the form's last picture
    bool m_due = false;               // m_source is to be drawn
    bool m_redraw = false;            // ... even where its texts show it already
    bool m_resizeDue = false;         // the window came to rest at a new size
    QImage m_image;
    BoundTexts m_imageTexts;
    std::optional<Source> m_imageSource; // what m_image was drawn from
    Scheme m_imageScheme = Scheme::Simple;
    Exploring *m_exploring;
    std::unique_ptr<PictureMaths> m_runMaths;     // the gestures on the view a gesture's render draws
    std::unique_ptr<PictureMaths> m_previewMaths; // those on the view the form draws, shown moved
    bool m_gestureRender = false;
    std::unique_ptr<PictureMaths> m_maths; // the gestures on m_image
    std::optional<QImage> m_preview;       // shown instead of m_image while a new view is coming
    RunGuard *m_guard = nullptr;           // the render under way
    bool m_previewPainted = false;
    bool m_previewNoted = false;
    bool m_fullScreen = false;
    QMenu *m_smoothing = nullptr;
    int m_supersample = 1;
    QRect m_normalGeometry; // before full screen
    QTimer m_later;
    QTimer m_resized;
};

} // namespace mb
