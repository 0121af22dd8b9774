#include "BigView.h"

#include "Aspect.h"
#include "DeepView.h"
#include "Exceptions.h"
#include "Exploring.h"
#include "Handler.h"
#include "PictureGestures.h"
#include "Poster.h"
#include "Render.h"
#include "RunGuard.h"
#include "Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <utility>

namespace mb {

namespace {

constexpr QSize firstSize{960, 540};
constexpr int restMilliseconds = 200; // a resized window rests this long before it is drawn
constexpr int retryMilliseconds = 20; // a render waits while another run or a dialog holds the window

// The picture: shows what the big view paints, at the size the window gives it.
class BigPicture : public QWidget {
public:
    BigPicture(BigView *view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override { m_view->paint(this); }
    void resizeEvent(QResizeEvent *) override { m_view->pictureResized(); }
    // Esc, where no drag took it, leaves full screen.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && m_view->fullScreen())
            m_view->toggleFullScreen();
        else
            QWidget::keyPressEvent(event);
    }

private:
    BigView *m_view;
};

// The gestures on the big picture give views of its shape; the fields take the form's view moved
// and scaled in the same way, so they keep their shape (the form's picture is not stretched) and
// the big picture, widening them, shows the view the gesture gave.
class FieldViews : public PictureMaths {
public:
    FieldViews(std::unique_ptr<PictureMaths> inner, BoundTexts drawn, BoundTexts fields, QSize formSize)
        : m_inner(std::move(inner)), m_drawn(std::move(drawn)), m_fields(std::move(fields)), m_formSize(formSize)
    {
    }
    BoundTexts rectangleView(const PixelRect &rect) const override { return toFields(m_inner->rectangleView(rect)); }
    BoundTexts wheelView(QPoint pixel, int notches) const override
    {
        return toFields(m_inner->wheelView(pixel, notches));
    }
    BoundTexts centredView(QPoint pixel) const override { return toFields(m_inner->centredView(pixel)); }
    QString pointText(QPoint pixel) const override { return m_inner->pointText(pixel); }

private:
    BoundTexts toFields(const BoundTexts &view) const
    {
        const NumberFormat format = unit1().numberFormat;
        const deepview::Bounds to = deepview::readBounds(view, format);
        const deepview::Bounds from = deepview::readBounds(m_drawn, format);
        const deepview::Bounds fields = deepview::readBounds(m_fields, format);
        if (from.xmax == from.xmin || from.ymax == from.ymin)
            return view;
        // Centre of the new view, the fields' half extents scaled as the picture's were.
        const mpq_class cx = (to.xmin + to.xmax) / 2, cy = (to.ymin + to.ymax) / 2;
        const mpq_class hx = (fields.xmax - fields.xmin) / 2 * ((to.xmax - to.xmin) / (from.xmax - from.xmin));
        const mpq_class hy = (fields.ymax - fields.ymin) / 2 * ((to.ymax - to.ymin) / (from.ymax - from.ymin));
        return deepview::writeBounds({cx - hx, cx + hx, cy + hy, cy - hy}, m_formSize.width(), m_formSize.height(),
                                     format);
    }

    std::unique_ptr<PictureMaths> m_inner;
    BoundTexts m_drawn, m_fields;
    QSize m_formSize;
};

} // namespace

BigView::BigView(TForm1 *form, Exploring *exploring) : QObject(form), m_form(form), m_exploring(exploring)
{
    GrosseAnsicht1 = new QAction(QStringLiteral("Große Ansicht"), form);
    // After the history, before the precision and the views as files.
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    const QList<QAction *> entries = ansicht->actions();
    ansicht->insertAction(entries.size() > 2 ? entries[2] : nullptr, GrosseAnsicht1);
    connectHandler(GrosseAnsicht1, &QAction::triggered, this, &BigView::GrosseAnsicht1Click);

    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(QStringLiteral("Mandelbrot-Mengen – Große Ansicht"));
    m_window->setWindowIcon(form->windowIcon());
    // The program ends with the form's window, whether this one is open or not.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_picture = new BigPicture(this, m_window);
    layout->addWidget(m_picture);
    m_window->resize(firstSize);

    exploring->explore(
        m_picture, [this] { return maths(); }, [this] { showPreview(m_form->boundTexts()); },
        [this] { gestureStart(); });
    exploring->addNavigationKeys(m_window);
    // "Kantenglättung", which draws the picture again with the samples chosen: first in the menu of
    // the right click (the finder's, MinibrotSearch::addPicture).
    m_smoothing = new QMenu(QStringLiteral("Kantenglättung"), m_window);
    auto *choices = new QActionGroup(m_smoothing);
    const QStringList names = antialiasingChoices();
    for (int i = 0; i < names.size(); ++i) {
        QAction *choice = m_smoothing->addAction(names[i]);
        choice->setCheckable(true);
        choice->setChecked(i == 0);
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, i] {
            m_supersample = supersampleOfChoice(i);
            m_due = m_source.has_value();
            m_redraw = m_due;
            settleLater();
        });
    }
    auto *f11 = new QShortcut(QKeySequence(Qt::Key_F11), m_window);
    connect(f11, &QShortcut::activated, this, [this] { toggleFullScreen(); });

    m_later.setSingleShot(true);
    connect(&m_later, &QTimer::timeout, this, [this] { settle(); });
    m_resized.setSingleShot(true);
    m_resized.setInterval(restMilliseconds);
    connect(&m_resized, &QTimer::timeout, this, [this] {
        m_resizeDue = true;
        settle();
    });

    connect(form, &TForm1::screenRenderStarting, this, &BigView::formRendering);
    connect(form, &TForm1::screenRenderCompleted, this, [this] {
        m_source = m_starting;
        m_due = true;
        settleLater();
    });
    connect(form, &TForm1::screenRenderStopped, this, [this] { settleLater(); });
    // A colouring chosen re-colours the form's picture without a render; this one is drawn again.
    if (QMenu *farbe = form->menu(QStringLiteral("Farbe")))
        followColouring(farbe);
    // The form's window closing stops a render here, which would go on behind it.
    form->installEventFilter(this);
}

const PictureMaths *BigView::maths() const
{
    if (m_guard)
        return m_gestureRender ? m_runMaths.get() : nullptr;
    if (m_preview && m_previewMaths)
        return m_previewMaths.get();
    return m_maths.get();
}

// A gesture here: this picture first, then the form's, each as a gesture's run. A gesture during
// this one stops it, and Exploring starts that gesture's.
void BigView::gestureStart()
{
    if (!m_form->canStart())
        return;
    if (m_window->isVisible() && !RunGuard::running() && !QApplication::activeModalWidget()) {
        m_source = Source{m_form->boundTexts(), m_form->renderInput(), &m_form->viewArithmetic()};
        if (!render(true) || m_exploring->restartPending())
            return;
    }
    m_exploring->startGestureRun();
}

// The picture shows the view `source` would draw at its size already.
bool BigView::showsAlready(const Source &source) const
{
    return m_imageSource && !m_image.isNull() && m_image.size() == m_picture->size() &&
           m_imageSource->texts == source.texts && m_imageSource->input.limit == source.input.limit &&
           m_imageSource->input.colours == source.input.colours && m_imageSource->arithmetic == source.arithmetic &&
           m_imageScheme == unit1().scheme;
}

void BigView::followColouring(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (action->menu())
            followColouring(action->menu());
        else if (!action->isSeparator() && !action->property("keepsColouring").toBool()) // not one that opens a panel
            connect(action, &QAction::triggered, this, [this] {
                if (!m_source)
                    return;
                m_source->input.colours = m_form->renderInput().colours;
                m_due = true;
                m_redraw = true;
                settleLater();
            });
    }
}

BigView::~BigView()
{
    delete m_window;
}

bool BigView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form && event->type() == QEvent::Close && m_guard)
        m_guard->requestStop();
    return QObject::eventFilter(watched, event);
}

void BigView::GrosseAnsicht1Click(QObject *)
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_due = m_source.has_value();
    settleLater();
}

void BigView::toggleFullScreen()
{
    // Its own record: without a window manager the window's state may read normal again.
    if (m_fullScreen) {
        m_fullScreen = false;
        m_window->showNormal();
        m_window->setGeometry(m_normalGeometry);
        return;
    }
    m_fullScreen = true;
    m_normalGeometry = m_window->geometry();
    m_window->showFullScreen();
    // Without a window manager nobody else gives the window the screen.
    if (QScreen *screen = m_window->screen())
        m_window->setGeometry(screen->geometry());
}

void BigView::note(const char *event)
{
    if (observe)
        observe(event);
}

// The form reads its fields for a new picture: this one shows it at once as the old one moved.
void BigView::formRendering()
{
    m_starting = Source{m_form->boundTexts(), m_form->renderInput(), &m_form->viewArithmetic()};
    showPreview(m_starting->texts);
    // Gestures here meanwhile work on the view the preview shows.
    m_previewMaths.reset();
    const int w = m_picture->width(), h = m_picture->height();
    if (!m_preview || w <= 0 || h <= 0)
        return;
    try {
        const BoundTexts fitted = fitToShape(m_starting->texts, uint32_t(w), uint32_t(h), m_starting->input.format);
        m_previewMaths = std::make_unique<FieldViews>(m_starting->arithmetic->mathsOf(fitted, w, h), fitted,
                                                      m_starting->texts, m_form->Image1->size());
    } catch (const Exception &) {
    }
}

void BigView::settleLater()
{
    m_later.start(0);
}

// After the form's run: the new view is drawn here, or a preview of a view the form did not draw
// goes again. Not inside another run, nor behind a dialog.
void BigView::settle()
{
    if (RunGuard::running() || QApplication::activeModalWidget()) {
        m_later.start(retryMilliseconds);
        return;
    }
    if (!m_window->isVisible())
        return;
    // A resize drawn already (by a render under way when the window came to rest) is not drawn
    // again.
    if (m_resizeDue && m_source && m_image.size() != m_picture->size())
        m_due = true;
    m_resizeDue = false;
    if (m_due) {
        m_due = false;
        // Drawn first, by the gesture that gave the view (not so after a change of its colours or
        // samples, which the view's texts do not show).
        const bool redraw = std::exchange(m_redraw, false);
        if (m_source && !redraw && showsAlready(*m_source)) {
            m_preview.reset();
            m_previewMaths.reset();
            m_picture->update();
            return;
        }
        guarded([this] { render(); });
        return;
    }
    if (m_preview) {
        m_preview.reset();
        m_previewMaths.reset();
        m_picture->update();
    }
}

void BigView::pictureResized()
{
    if (!m_source)
        return;
    if (!m_guard)
        showPreview(m_source->texts);
    m_resized.start();
}

void BigView::showPreview(const BoundTexts &texts)
{
    const int w = m_picture->width(), h = m_picture->height();
    if (m_guard || !m_window->isVisible() || w <= 0 || h <= 0)
        return;
    const NumberFormat format = unit1().numberFormat;
    QImage next(w, h, QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!m_image.isNull()) {
        std::optional<QTransform> move;
        try {
            move = pictureMove(m_imageTexts, m_image.size(), fitToShape(texts, uint32_t(w), uint32_t(h), format),
                               QSize(w, h), format);
        } catch (const Exception &) {
            return; // texts that do not read: the picture stays as it is
        }
        if (!move)
            return;
        QPainter painter(&next);
        painter.setTransform(*move);
        painter.drawImage(0, 0, m_image);
    }
    m_preview = std::move(next);
    m_previewMaths.reset(); // the view shown is not the one they worked on
    m_previewPainted = false;
    m_previewNoted = false;
    m_picture->repaint();
    if (m_previewPainted && !m_previewNoted) {
        m_previewNoted = true;
        note("preview");
    }
}

void BigView::paint(QWidget *on)
{
    QPainter painter(on);
    const QImage &shown = m_preview ? *m_preview : m_image;
    if (shown.isNull()) {
        painter.fillRect(on->rect(), Qt::white);
        return;
    }
    painter.fillRect(on->rect(), Qt::white);
    painter.drawImage(0, 0, shown);
    if (m_preview && !m_guard && !m_previewPainted) {
        // Painted later than asked for (a window not shown yet): said once the paint is over.
        m_previewPainted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_previewNoted) {
                    m_previewNoted = true;
                    note("preview");
                }
            },
            Qt::QueuedConnection);
    }
}

bool BigView::render(bool byGesture)
{
    if (!m_source)
        return false;
    const int w = m_picture->width(), h = m_picture->height();
    if (w <= 0 || h <= 0)
        return false;
    const Source source = *m_source;
    RenderInput input = source.input;
    input.texts = fitToShape(source.texts, uint32_t(w), uint32_t(h), input.format);
    showPreview(source.texts); // what shows where the render has not drawn yet
    if (!m_preview || m_preview->size() != QSize(w, h)) {
        m_preview = QImage(w, h, QImage::Format_RGB32);
        m_preview->fill(Qt::white);
    }
    RunGuard guard(m_window);
    struct Held {
        RunGuard *&guard;
        Exploring *exploring;
        bool byGesture;
        ~Held()
        {
            guard = nullptr;
            if (byGesture)
                exploring->gestureRunHeld(nullptr);
        }
    } held{m_guard = &guard, m_exploring, byGesture};
    m_gestureRender = byGesture;
    m_runMaths.reset();
    if (byGesture) {
        guard.letThrough(m_exploring->gestureInputFilter());
        m_exploring->gestureRunHeld(&guard);
        try {
            m_runMaths = std::make_unique<FieldViews>(source.arithmetic->mathsOf(input.texts, w, h), input.texts,
                                                      source.texts, m_form->Image1->size());
        } catch (const Exception &) {
        }
    }
    RenderOptions options;
    options.supersample = m_supersample;
    options.stop = guard.stopFlag();
    options.progress = [&guard](int done, int all) { guard.showProgress(done, all); };
    QImage &canvas = *m_preview;
    bool rowsSeen = false;
    const RowSink sink = [&](uint32_t row, const QRgb *pixels) {
        std::memcpy(canvas.scanLine(int(row)), pixels, std::size_t(w) * sizeof(QRgb));
        m_picture->update(0, int(row), w, 1);
        if (!rowsSeen) {
            rowsSeen = true;
            note("rows");
        }
    };
    // However the render ends, the rows it drew are the picture, and its view the one the
    // gestures work on (a stopped one as in the form).
    const auto keep = [&] {
        m_image = std::move(canvas);
        m_preview.reset();
        m_previewMaths.reset();
        m_imageTexts = input.texts;
        m_imageSource.reset();
        m_maths.reset();
        m_runMaths.reset();
        m_gestureRender = false;
        try {
            m_maths = std::make_unique<FieldViews>(source.arithmetic->mathsOf(input.texts, w, h), input.texts,
                                                   source.texts, m_form->Image1->size());
        } catch (const Exception &) {
        }
        m_picture->update();
    };
    try {
        source.arithmetic->renderPoster(uint32_t(w), uint32_t(h), input, options, sink);
    } catch (const RenderStopped &) {
        keep();
        return false;
    } catch (...) {
        keep();
        throw;
    }
    keep();
    m_imageSource = source;
    m_imageScheme = unit1().scheme;
    note("drawn");
    return true;
}

} // namespace mb
