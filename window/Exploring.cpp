#include "Exploring.h"

#include "ExtendedViews.h"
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

void Exploring::pictureRectangle(const PixelRect &rect)
{
    if (!m_drawn)
        return;
    m_form->setBoundTexts(m_form->viewArithmetic().rectangleView(rect));
    showTextEnds(m_form);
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
        texts = m_form->viewArithmetic().wheelView(pixel, total);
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
    m_form->setBoundTexts(m_form->viewArithmetic().centredView(pixel));
    showTextEnds(m_form);
    startFromGesture();
}

QString Exploring::picturePoint(QPoint pixel) const
{
    return m_drawn ? m_form->viewArithmetic().pointText(pixel) : QString();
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
