#include "Exploring.h"

#include "ExtendedViews.h"
#include "Handler.h"
#include "InputHabits.h"
#include "Navigation.h"
#include "PictureGestures.h"
#include "Unit1.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>

namespace mb {

Exploring::Exploring(TForm1 *form) : QObject(form), m_form(form)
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

    m_gestures = attach(form->Image1,
                        [this]() -> const PictureMaths * { return m_drawn ? &m_form->viewArithmetic() : nullptr; }, {});
    addNavigationKeys(form);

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
                                   std::function<void()> notched)
{
    m_pictures.push_back(
        std::make_unique<Picture>(Picture{new PictureGestures(picture), std::move(maths), std::move(notched)}));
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
                                    std::function<void()> notched)
{
    return attach(picture, std::move(maths), std::move(notched));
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
    for (const auto &[sequence, act] : keys) {
        auto *shortcut = new QShortcut(sequence, window);
        connect(shortcut, &QShortcut::activated, this, [act] { guarded([&act] { act(); }); });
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
    startFromGesture();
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
    startFromGesture();
}

// A screen render redraws the picture: until it completes, no grid tells what the picture shows.
void Exploring::pictureRendering()
{
    m_drawn = false;
    m_wheelPending = false;
    m_wheelNotches = 0;
}

void Exploring::dropPendingWheel()
{
    m_wheelPending = false;
    m_wheelNotches = 0;
}

// Any modal dialog, the window's own or not, blocks the window first.
bool Exploring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form && event->type() == QEvent::WindowBlocked)
        dropPendingWheel();
    return QObject::eventFilter(watched, event);
}

void Exploring::pictureRendered()
{
    m_drawn = true;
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
    recordView();
}

// The Start command as "Start!" runs it, when "Start!" is enabled.
void Exploring::startFromGesture()
{
    m_wheelPending = false;
    m_wheelNotches = 0;
    m_form->startIfEnabled();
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
    startFromGesture();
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
            startFromGesture();
        throw;
    }
    m_form->setBoundTexts(texts);
    showTextEnds(m_form);
    m_wheelNotches = total;
    m_wheelPicture = &picture;
    m_wheelPending = true;
    if (picture.notched)
        picture.notched();
}

void Exploring::pictureWheelSettled()
{
    if (m_wheelPending)
        startFromGesture();
}

void Exploring::pictureDoubleClick(const Picture &picture, QPoint pixel)
{
    const PictureMaths *maths = picture.maths();
    if (!maths)
        return;
    m_form->setBoundTexts(maths->centredView(pixel));
    showTextEnds(m_form);
    startFromGesture();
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
    startFromGesture();
}

void Exploring::updateHistoryActions()
{
    Zurueck1->setEnabled(m_history.canGoBack());
    Vor1->setEnabled(m_history.canGoForward());
}

} // namespace mb
