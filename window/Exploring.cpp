#include "Exploring.h"

#include "DeepView.h"
#include "Exceptions.h"
#include "ExtendedViews.h"
#include "Handler.h"
#include "InputHabits.h"
#include "LiveRun.h"
#include "Navigation.h"
#include "PictureGestures.h"
#include "RunGuard.h"
#include "Unit1.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace mb {

std::optional<QTransform> pictureMove(const BoundTexts &from, QSize fromSize, const BoundTexts &to, QSize toSize,
                                      NumberFormat format)
{
    const deepview::Bounds p = deepview::readBounds(from, format);
    const deepview::Bounds q = deepview::readBounds(to, format);
    if (fromSize.isEmpty() || toSize.isEmpty())
        return std::nullopt;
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

std::optional<QImage> movedPicture(const QImage &picture, const BoundTexts &texts, const BoundTexts &to, QSize toSize,
                                   NumberFormat format)
{
    if (picture.isNull() || toSize.isEmpty())
        return std::nullopt;
    std::optional<QTransform> move;
    try {
        move = pictureMove(texts, picture.size(), to, toSize, format);
    } catch (const Exception &) {
        return std::nullopt;
    }
    if (!move)
        return std::nullopt;
    QImage next(toSize, QImage::Format_RGB32);
    next.fill(Qt::white);
    QPainter painter(&next);
    painter.setTransform(*move);
    painter.drawImage(0, 0, picture);
    painter.end();
    return next;
}

Exploring::Exploring(TForm1 *form, LiveRun *liveRun) : QObject(form), m_form(form), m_liveRun(liveRun)
{
    Ansicht1 = form->menu(QStringLiteral("Ansicht"));
    // The text after the tab is the shortcut as the menu shows it, in German key names.
    Zurueck1 = Ansicht1->addAction(QStringLiteral("Zurück\tAlt+Links"));
    Zurueck1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    Vor1 = Ansicht1->addAction(QStringLiteral("Vor\tAlt+Rechts"));
    Vor1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    updateHistoryActions();
    connectHandler(Zurueck1, &QAction::triggered, this, &Exploring::Zurueck1Click);
    connectHandler(Vor1, &QAction::triggered, this, &Exploring::Vor1Click);
    onBackForwardButtons(
        form, [this] { Zurueck1Click(Zurueck1); }, [this] { Vor1Click(Vor1); });

    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), form);
    connectHandler(f5, &QShortcut::activated, this, &Exploring::startKeyPressed);
    pressButtonsWithReturn(form);

    m_gestures = attach(form->Image1, [this] { return formPictureMaths(); }, {}, {});
    addNavigationKeys(form);
    m_formPicture = form->Image1;
    form->Image1->installEventFilter(this); // paints the preview over the picture

    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, [this] { guarded([this] { restartLater(); }); });

    // A dialog waits for the user: a wheel's render pending behind it would draw the fields as they
    // are when the timer runs out, whatever the dialog puts there (an opened view). The notches
    // stay in the fields; Start draws them.
    onDialogOpening(this, [this] { dropPendingWheel(); });
    form->installEventFilter(this);

    connect(form, &TForm1::screenRenderStarting, this, &Exploring::pictureRendering);
    connect(form, &TForm1::screenRenderCompleted, this, &Exploring::pictureRendered);
    connect(form, &TForm1::screenRenderStopped, this, &Exploring::pictureStopped);
    connect(form, &TForm1::startCompleted, this, &Exploring::startCompleted);
}

namespace {

// The keys with which a field or the scroll bar would do something else, or might: while one has
// the focus, it gets them as key presses instead of the shortcuts.
bool isNavigationKey(const QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        return !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return mods & Qt::ControlModifier;
    default:
        return false;
    }
}

class KeysForTheFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && isNavigationKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
};

// While a drag lasts the picture holds the keyboard, and the navigation keys do not act either.
class KeysDuringADrag : public QObject {
public:
    explicit KeysDuringADrag(PictureGestures *gestures) : QObject(gestures), m_gestures(gestures) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && m_gestures->dragging() &&
            isNavigationKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }

private:
    PictureGestures *m_gestures;
};

} // namespace

PictureGestures *Exploring::attach(QWidget *picture, std::function<const PictureMaths *()> maths,
                                   std::function<void()> notched, std::function<void()> start)
{
    m_pictures.push_back(std::make_unique<Picture>(
        Picture{picture, new PictureGestures(picture), std::move(maths), std::move(notched), std::move(start)}));
    const Picture *p = m_pictures.back().get();
    PictureGestures *gestures = p->gestures;
    picture->installEventFilter(new KeysDuringADrag(gestures));
    gestures->active = [p] { return p->maths() != nullptr; };
    gestures->rectangleChosen = [this, p](const PixelRect &rect) { pictureRectangle(*p, rect); };
    gestures->wheelTurned = [this, p](QPoint pixel, int notches) { pictureWheel(*p, pixel, notches); };
    gestures->wheelSettled = [this] { pictureWheelSettled(); };
    gestures->doubleClicked = [this, p](QPoint pixel) { pictureDoubleClick(*p, pixel); };
    gestures->pointText = [p](QPoint pixel) {
        const PictureMaths *maths = p->maths();
        return maths ? maths->pointText(pixel) : QString();
    };
    return gestures;
}

PictureGestures *Exploring::explore(QWidget *picture, std::function<const PictureMaths *()> maths,
                                    std::function<void()> notched, std::function<void()> start)
{
    return attach(picture, std::move(maths), std::move(notched), std::move(start));
}

void Exploring::addNavigationKeys(QWidget *window)
{
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::Key_Plus), [this] { zoomKey(true); }},
        {QKeySequence(Qt::Key_Minus), [this] { zoomKey(false); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { panKey(PanDirection::Left); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { panKey(PanDirection::Right); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { panKey(PanDirection::Up); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { panKey(PanDirection::Down); }},
    };
    const Picture *picture = nullptr; // the window's picture, whose gestures the keys are
    for (const std::unique_ptr<Picture> &p : m_pictures)
        if (p->widget->window() == window)
            picture = p.get();
    for (const auto &[sequence, act] : keys) {
        auto *shortcut = new QShortcut(sequence, window);
        m_keys.push_back(shortcut);
        connect(shortcut, &QShortcut::activated, this, [this, act, picture] {
            m_keyPicture = picture;
            guarded([&act] { act(); });
            m_keyPicture = nullptr;
        });
    }
    auto *keep = new KeysForTheFocus(window);
    for (QWidget *w : window->findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSlider *>(w))
            w->installEventFilter(keep);
}

// As the buttons: nothing until they are enabled (a first Start), then their view and Start.
void Exploring::zoomKey(bool in)
{
    QPushButton *button = in ? m_form->Button5 : m_form->Button10;
    if (!button->isEnabled() || !m_form->canStart())
        return;
    if (keyViewComing)
        keyViewComing([this, in](const ViewArithmetic &a) {
            const int w = m_form->Image1->width(), h = m_form->Image1->height();
            return in ? a.zoomIn(m_form->boundTexts(), w, h) : a.zoomOut(m_form->boundTexts(), w, h);
        });
    in ? m_form->Button5Click(button) : m_form->Button10Click(button);
    previewFields();
    startFromGesture(m_keyPicture);
}

void Exploring::panKey(PanDirection direction)
{
    QPushButton *button = m_form->Button6;
    if (!button->isEnabled() || !m_form->canStart())
        return;
    if (keyViewComing)
        keyViewComing([this, direction](const ViewArithmetic &a) {
            return a.pan(int(direction), m_form->boundTexts(), m_form->Image1->width(), m_form->Image1->height());
        });
    switch (direction) {
    case PanDirection::Left:
        m_form->Button7Click(m_form->Button7);
        break;
    case PanDirection::Right:
        m_form->Button8Click(m_form->Button8);
        break;
    case PanDirection::Up:
        m_form->Button6Click(m_form->Button6);
        break;
    case PanDirection::Down:
        m_form->Button9Click(m_form->Button9);
        break;
    }
    previewFields();
    startFromGesture(m_keyPicture);
}

// A screen render redraws the picture: until it completes, no grid tells what the picture shows.
// A gesture's run starts from the old picture moved to the new view, and gestures meanwhile work
// on the view it draws.
void Exploring::pictureRendering()
{
    m_drawn = false;
    m_wheelPending = false;
    m_wheelNotches = 0;
    m_renderingTexts = m_form->boundTexts();
    m_gestureRun = m_liveRun && m_liveRun->gestureRunning();
    m_runMaths.reset();
    m_preview.reset();
    if (!m_gestureRun)
        return;
    TImage *image = m_form->Image1;
    try {
        m_runMaths = m_form->viewArithmetic().mathsOf(m_renderingTexts, image->width(), image->height());
    } catch (const Exception &) {
    }
    QImage &shown = image->picture().image();
    if (m_shownTexts && !shown.isNull())
        if (std::optional<QImage> moved =
                movedPicture(shown, *m_shownTexts, m_renderingTexts, shown.size(), unit1().numberFormat))
            shown = std::move(*moved);
    image->repaint();
}

const PictureMaths *Exploring::formPictureMaths() const
{
    if (m_runMaths && (m_restartPending || (m_gestureRun && !m_drawn)))
        return m_runMaths.get();
    return m_drawn ? &m_form->viewArithmetic() : nullptr;
}

// The form's picture shows the fields' view at once, as the old picture moved and scaled to it.
void Exploring::previewFields()
{
    const QImage &shown = m_form->Image1->picture().image();
    if (!m_shownTexts || shown.isNull())
        return;
    const NumberFormat format = unit1().numberFormat;
    // The view of the picture as it shows: that of a gesture's run under way, which has moved the
    // picture to its view already.
    const BoundTexts &from = m_gestureRun && !m_drawn ? m_renderingTexts : *m_shownTexts;
    m_preview = movedPicture(shown, from, m_form->boundTexts(), shown.size(), format);
    m_form->Image1->repaint();
}

void Exploring::dropPendingWheel()
{
    m_wheelPending = false;
    m_wheelNotches = 0;
    if (m_preview) {
        m_preview.reset();
        m_form->Image1->update();
    }
}

// Any modal dialog, the window's own or not, blocks the window first.
bool Exploring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form && event->type() == QEvent::WindowBlocked)
        dropPendingWheel();
    // Not m_form->Image1: the filter also sees the events of the form's children while the form
    // is destroyed, when it is a TForm1 no more.
    if (watched == m_formPicture && event->type() == QEvent::Paint && m_preview) {
        QPainter painter(m_formPicture);
        painter.drawImage(0, 0, *m_preview);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void Exploring::pictureRendered()
{
    m_drawn = true;
    m_gestureRun = false;
    m_shownTexts = m_renderingTexts;
}

const std::optional<PictureGrid> &Exploring::pictureGrid() const
{
    return m_form->extendedViews().grid();
}

void Exploring::startCompleted()
{
    recordView();
}

// New bounds from an arithmetic that writes long texts: the fields show their ends, where the digits
// change.
static void showTextEnds(TForm1 *form)
{
    if (!form->viewArithmetic().showsTextEnds())
        return;
    for (QLineEdit *edit : {form->Edit2, form->Edit3, form->Edit4, form->Edit5})
        edit->setCursorPosition(int(edit->text().size()));
}

void Exploring::recordView()
{
    m_history.record(
        {m_form->boundTexts(), m_form->renderInput().limit, unit1().scheme, m_form->viewArithmetic().precision()});
    updateHistoryActions();
}

// Stopped by the user: the picture shows the stopped view in the rows done, so pointing works on
// its grid, and the view goes into the history, so that "Zurück" returns to the last complete
// picture and "Vor" to the stopped view.
void Exploring::pictureStopped()
{
    pictureRendered();
    // Stopped for a gesture's view, which the fields hold now: that one goes into the history.
    if (!m_restartPending)
        recordView();
}

// The Start command as "Start!" runs it, when "Start!" is enabled. During a gesture's run the run
// stops, and the fields' view is drawn once it has ended.
void Exploring::startFromGesture(const Picture *picture)
{
    m_wheelPending = false;
    m_wheelNotches = 0;
    if (m_otherRun || (m_liveRun && (m_liveRun->gestureRunning() || m_restartPending))) {
        if (!m_form->canStart())
            return;
        m_restartPending = true;
        TImage *image = m_form->Image1;
        m_runMaths.reset();
        try {
            m_runMaths = m_form->viewArithmetic().mathsOf(m_form->boundTexts(), image->width(), image->height());
        } catch (const Exception &) {
        }
        m_restartPicture = picture;
        if (m_otherRun)
            m_otherRun->requestStop();
        if (m_liveRun)
            m_liveRun->stop();
        m_restart.start(0);
        return;
    }
    if (picture && picture->start)
        picture->start();
    else
        startGestureRun();
}

std::function<bool(QObject *, QEvent *)> Exploring::gestureInputFilter() const
{
    return [this](QObject *watched, QEvent *event) { return gestureInput(watched, event); };
}

void Exploring::startGestureRun()
{
    if (m_liveRun)
        m_liveRun->nextRunByGesture([this](QObject *watched, QEvent *event) { return gestureInput(watched, event); });
    struct Clear {
        LiveRun *run;
        ~Clear()
        {
            if (run)
                run->nextRunByGesture({});
        }
    } clear{m_liveRun};
    m_form->startIfEnabled();
}

// Once the stopped run has ended (and no other holds the window), the gesture's view is drawn.
void Exploring::restartLater()
{
    if (!m_restartPending)
        return;
    if (RunGuard::running()) {
        m_restart.start(5);
        return;
    }
    m_restartPending = false;
    m_runMaths.reset();
    const Picture *picture = m_restartPicture;
    m_restartPicture = nullptr;
    if (picture && picture->start)
        picture->start();
    else
        startGestureRun();
}

// What a gesture's run lets through: the gestures on the pictures (Esc only during a drag, where it
// drops the drag) and the navigation keys.
bool Exploring::gestureInput(QObject *watched, QEvent *event) const
{
    // A window hands its mouse input on to the widget under the pointer, and its keys to the one
    // with the focus (a picture during a drag), where this decides again.
    const bool window = watched->isWindowType();
    const auto onPicture = [&](bool dragOnly) {
        return std::any_of(m_pictures.begin(), m_pictures.end(), [&](const std::unique_ptr<Picture> &p) {
            return (window || watched == p->widget) && (!dragOnly || p->gestures->dragging());
        });
    };
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return true;
    case QEvent::Shortcut:
        return std::find(m_keys.begin(), m_keys.end(), watched) != m_keys.end();
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return onPicture(true); // else Esc stops the run
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return window || onPicture(false);
    default:
        return false;
    }
}

void Exploring::startKeyPressed(QObject *)
{
    m_form->startIfEnabled();
}

void Exploring::pictureRectangle(const Picture &picture, const PixelRect &rect)
{
    const PictureMaths *maths = picture.maths();
    if (!maths)
        return;
    m_form->setBoundTexts(maths->rectangleView(rect));
    showTextEnds(m_form);
    previewFields();
    startFromGesture(&picture);
}

// Each notch writes the view of all notches so far into the fields; the render waits until the
// wheel rests, or until a notch is refused. Notches on another picture begin a burst of their own.
void Exploring::pictureWheel(const Picture &picture, QPoint pixel, int notches)
{
    const PictureMaths *maths = picture.maths();
    if (!maths)
        return;
    if (m_wheelPicture != &picture)
        m_wheelNotches = 0;
    const int total = m_wheelNotches + notches;
    BoundTexts texts;
    try {
        texts = maths->wheelView(pixel, total);
    } catch (const Exception &) {
        // A notch past a limit ends the burst: the notches before it are drawn, then the error box
        // says why the wheel stopped.
        if (m_wheelPending)
            startFromGesture(m_wheelPicture);
        throw;
    }
    m_form->setBoundTexts(texts);
    showTextEnds(m_form);
    m_wheelNotches = total;
    m_wheelPicture = &picture;
    m_wheelPending = true;
    previewFields();
    if (picture.notched)
        picture.notched();
}

// The render goes from the event loop, not from the wheel's timer: a notch during it can then
// settle again (a timer does not run again inside its own handler).
void Exploring::pictureWheelSettled()
{
    if (!m_wheelPending)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_wheelPending)
                guarded([this] { startFromGesture(m_wheelPicture); });
        },
        Qt::QueuedConnection);
}

void Exploring::pictureDoubleClick(const Picture &picture, QPoint pixel)
{
    const PictureMaths *maths = picture.maths();
    if (!maths)
        return;
    m_form->setBoundTexts(maths->centredView(pixel));
    showTextEnds(m_form);
    previewFields();
    startFromGesture(&picture);
}

void Exploring::Zurueck1Click(QObject *)
{
    restoreView(false);
}

void Exploring::Vor1Click(QObject *)
{
    restoreView(true);
}

// Restores the fields, the scheme and the limit of the view before or after the current one and
// draws it.
void Exploring::restoreView(bool forward)
{
    if (!m_form->canStart())
        return;
    const std::optional<RecordedView> view = forward ? m_history.forward() : m_history.back();
    updateHistoryActions();
    if (!view)
        return;
    m_form->setBoundTexts(view->texts);
    if (view->scheme != unit1().scheme)
        m_form->chooseScheme(view->scheme);
    if (ViewArithmetic *arithmetic = m_form->arithmeticFor(view->precision))
        m_form->takeView(*arithmetic, view->limit);
    startFromGesture(nullptr);
}

void Exploring::updateHistoryActions()
{
    Zurueck1->setEnabled(m_history.canGoBack());
    Vor1->setEnabled(m_history.canGoForward());
}

} // namespace mb
