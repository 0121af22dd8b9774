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

// Where the pixels of a picture drawn from `from` at `fromSize` lie in one of `to` at `toSize`:
// computed from the exact bounds, so it holds at any depth; none where either has no extent.
std::optional<QTransform> pictureMove(const BoundTexts &from, QSize fromSize, const BoundTexts &to, QSize toSize,
                                      NumberFormat format)
{
    const deepview::Bounds p = deepview::readBounds(from, format);
    const deepview::Bounds q = deepview::readBounds(to, format);
    const mpq_class dx0 = (p.xmax - p.xmin) / fromSize.width(), dy0 = (p.ymax - p.ymin) / fromSize.height();
    if (dx0 == 0 || dy0 == 0)
        return std::nullopt;
    // Old pixel u = a + s i of new pixel i, v = b + t j of new row j.
    const double a = mpq_class((q.xmin - p.xmin) / dx0).get_d();
    const double s = mpq_class((q.xmax - q.xmin) / toSize.width() / dx0).get_d();
    const double b = mpq_class((p.ymax - q.ymax) / dy0).get_d();
    const double t = mpq_class((q.ymax - q.ymin) / toSize.height() / dy0).get_d();
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isnormal(s) || !std::isnormal(t))
        return std::nullopt;
    return QTransform(1 / s, 0, 0, 1 / t, -a / s, -b / t);
}

} // namespace

BigView::BigView(TForm1 *form, Exploring *exploring) : QObject(form), m_form(form)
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
        m_picture, [this]() -> const PictureMaths * { return m_guard ? nullptr : m_maths.get(); },
        [this] { showPreview(m_form->boundTexts()); });
    exploring->addNavigationKeys(m_window);
    // Right click: "Kantenglättung", which draws the picture again with the samples chosen.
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
            settleLater();
        });
    }
    m_picture->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_picture, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { m_smoothing->popup(m_picture->mapToGlobal(at)); });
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
        guarded([this] { render(); });
        return;
    }
    if (m_preview) {
        m_preview.reset();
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

void BigView::render()
{
    if (!m_source)
        return;
    const int w = m_picture->width(), h = m_picture->height();
    if (w <= 0 || h <= 0)
        return;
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
        ~Held() { guard = nullptr; }
    } held{m_guard = &guard};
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
        m_imageTexts = input.texts;
        m_maths.reset();
        try {
            m_maths = source.arithmetic->mathsOf(input.texts, w, h);
        } catch (const Exception &) {
        }
        m_picture->update();
    };
    try {
        source.arithmetic->renderPoster(uint32_t(w), uint32_t(h), input, options, sink);
    } catch (const RenderStopped &) {
        keep();
        return;
    } catch (...) {
        keep();
        throw;
    }
    keep();
    note("drawn");
}

} // namespace mb
