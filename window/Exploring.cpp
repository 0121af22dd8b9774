#include "Exploring.h"

#include "DeepViews.h"
#include "Handler.h"
#include "InputHabits.h"
#include "PictureGestures.h"
#include "Unit1.h"

#include <QEvent>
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

    m_gestures = new PictureGestures(form->Image1);
    m_gestures->active = [this] { return m_drawn; };
    m_gestures->rectangleChosen = [this](const PixelRect &rect) { pictureRectangle(rect); };
    m_gestures->wheelTurned = [this](QPoint pixel, int notches) { pictureWheel(pixel, notches); };
    m_gestures->wheelSettled = [this] { pictureWheelSettled(); };
    m_gestures->doubleClicked = [this](QPoint pixel) { pictureDoubleClick(pixel); };
    m_gestures->pointText = [this](QPoint pixel) { return picturePoint(pixel); };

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

// A screen render redraws the picture: until it completes, no grid tells what the picture shows.
void Exploring::pictureRendering()
{
    m_drawn = false;
    m_grid.reset();
    m_shownTexts = m_form->boundTexts();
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
    const int w = m_form->Image1->width(), h = m_form->Image1->height();
    if (!activeDeep()) {
        m_grid = mb::pictureGrid(unit1().render, w, h);
        return;
    }
    // A deep picture: its texts as the extended render reads them, for the gestures once the
    // switch is off; none where that reading fails (the gesture then says why).
    m_grid.reset();
    try {
        m_grid = mb::pictureGrid(extendedReading(), w, h);
    } catch (const Exception &) {
    }
}

RenderState Exploring::extendedReading() const
{
    RenderState state;
    loadView(state, RenderInput{m_shownTexts, 50, unit1().numberFormat, nullptr}, m_form->Image1->width(),
             m_form->Image1->height());
    return state;
}

const PictureGrid &Exploring::extendedGrid() const
{
    if (!m_grid)
        extendedReading(); // throws the reading's fault
    if (!m_grid)
        throw EInvalidOp();
    return *m_grid;
}

void Exploring::startCompleted()
{
    recordView();
}

// A gesture's bounds that fall together with the switch off: the message says where the view goes
// deeper.
BoundTexts Exploring::withDeepHint(const std::function<BoundTexts()> &gesture) const
{
    try {
        return gesture();
    } catch (const ECollapsedView &e) {
        if (!m_deep)
            throw;
        throw Exception(e.message() + QStringLiteral(". „Beliebige Genauigkeit“ im Menü „Ansicht“ geht tiefer"));
    }
}

DeepViews *Exploring::activeDeep() const
{
    return m_deep && m_deep->active() ? m_deep : nullptr;
}

// New bounds from the deep views: the fields show the ends of their texts, where a deep view's
// digits change.
static void showTextEnds(TForm1 *form)
{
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

void Exploring::pictureRectangle(const PixelRect &rect)
{
    if (!m_drawn)
        return;
    if (const DeepViews *deep = activeDeep()) {
        m_form->setBoundTexts(deep->rectangleView(rect));
        showTextEnds(m_form);
    } else {
        m_form->setBoundTexts(withDeepHint([&] { return rectangleView(extendedGrid(), rect, unit1().numberFormat); }));
    }
    startFromGesture();
}

// Each notch writes the view of all notches so far into the fields; the render waits until the
// wheel rests, or until a notch is refused.
void Exploring::pictureWheel(QPoint pixel, int notches)
{
    if (!m_drawn)
        return;
    const int total = m_wheelNotches + notches;
    BoundTexts texts;
    try {
        const DeepViews *deep = activeDeep();
        texts = deep ? deep->wheelView(pixel, total)
                     : withDeepHint([&] { return wheelView(extendedGrid(), pixel, total, unit1().numberFormat); });
    } catch (const Exception &) {
        // A notch past a limit ends the burst: the notches before it are drawn, then the error box
        // says why the wheel stopped.
        if (m_wheelPending)
            startFromGesture();
        throw;
    }
    m_form->setBoundTexts(texts);
    if (activeDeep())
        showTextEnds(m_form);
    m_wheelNotches = total;
    m_wheelPending = true;
}

void Exploring::pictureWheelSettled()
{
    if (m_wheelPending)
        startFromGesture();
}

void Exploring::pictureDoubleClick(QPoint pixel)
{
    if (!m_drawn)
        return;
    if (const DeepViews *deep = activeDeep()) {
        m_form->setBoundTexts(deep->centredView(pixel));
        showTextEnds(m_form);
    } else {
        m_form->setBoundTexts(withDeepHint([&] { return centredView(extendedGrid(), pixel, unit1().numberFormat); }));
    }
    startFromGesture();
}

QString Exploring::picturePoint(QPoint pixel) const
{
    if (!m_drawn)
        return {};
    if (const DeepViews *deep = activeDeep())
        return deep->pointText(pixel);
    return m_grid ? pointText(*m_grid, pixel, unit1().numberFormat) : QString();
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
