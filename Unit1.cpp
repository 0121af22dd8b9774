/*
 * Builds the Mandelbrot window in code and turns its controls into renders. A scheme button fills
 * the shared palette and enables Start; Start reads the bound fields, the limit and the palette,
 * renders the export bitmap if asked, then the screen picture, and passes the export to the
 * clipboard. Navigation and example commands just rewrite the inputs, so the picture changes with
 * the next Start. The drawing and the bound arithmetic are delegated to the current
 * ViewArithmetic. Palette, export bitmap and locale formats live in the module behind unit1(),
 * which has to exist before the form is constructed.
 */
#include "Unit1.h"

#include "Clipboard.h"
#include "ExtendedViews.h"
#include "Exceptions.h"
#include "FormLayout.h"
#include "Handler.h"
#include "Navigation.h"
#include "PasteLimit.h"
#include "Render.h"
#include "Repaint.h"
#include "SystemMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QWindow>

#include <limits>

// Starts null and is not set by the constructor; Button1Click passes it to repaintNow.
TForm1 *Form1 = nullptr;

using mb::form::place;
using mb::form::setCaption;
using mb::form::staticText;
using mb::form::windowFont;

namespace {

std::unique_ptr<Unit1Module> g_module = std::make_unique<Unit1Module>();

// Window layout, in client pixels at 96 pixels per inch.
constexpr QPoint windowPlace{232, 3};
const QColor clBtnFace{0xF0, 0xF0, 0xF0};
const QColor clGreen{0x00, 0x80, 0x00};

} // namespace

Unit1Module &unit1()
{
    // The reference is good until resetUnit1 replaces the module, so callers fetch it anew instead
    // of storing it.
    return *g_module;
}

void resetUnit1()
{
    // The new module is complete before the old one is destroyed. References from earlier unit1()
    // calls then dangle, and so does the palette pointer in a RenderInput made before.
    g_module = std::make_unique<Unit1Module>();
}

// m_arithmetic takes its pointer from m_extended, which works because the class declares
// m_extended first; members are initialised in declaration order. ExtendedViews receives the form
// before any control exists, so its constructor must not touch Image1 or the fields.
TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent), m_extended(std::make_unique<mb::ExtendedViews>(this)), m_arithmetic(m_extended.get())
{
    setWindowTitle(QStringLiteral("Mandelbrot-Mengen"));
    setFont(windowFont(11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, clBtnFace);
    setPalette(pal);

    auto *client = new QWidget(this);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    Image1 = place(new TImage(client), 40, 24, 500, 500);
    Image1->setFocusPolicy(Qt::NoFocus);
    Label1 = staticText(client, 456, 544, 58, 13, QStringLiteral("Bitte wählen"));
    Label2 = staticText(client, 544, 536, 98, 20, QStringLiteral("Iteration läuft!"));
    Label2->setFont(windowFont(17));
    QPalette green = Label2->palette();
    green.setColor(QPalette::WindowText, clGreen);
    Label2->setPalette(green);
    Label2->hide();
    Label3 = staticText(client, 456, 608, 6, 13, QStringLiteral("0"));
    Label3->hide();
    Label4 = staticText(client, 568, 664, 32, 13, QStringLiteral("Label4"));
    Label4->hide();
    Button1 = place(new QPushButton(QStringLiteral("Start!"), client), 568, 624, 121, 25);
    QFont heavy = windowFont(17, QStringLiteral("Arial Black"));
    heavy.setWeight(QFont::Black);
    Button1->setFont(heavy);
    // Stays disabled until chooseScheme has filled the palette, as a render needs its colours.
    Button1->setEnabled(false);
    StaticText1 = staticText(client, 240, 544, 67, 17, QStringLiteral("max. Iteration"));
    StaticText2 = staticText(client, 240, 584, 28, 17, QStringLiteral("x min"));
    StaticText3 = staticText(client, 240, 608, 31, 17, QStringLiteral("x max"));
    StaticText4 = staticText(client, 240, 656, 28, 17, QStringLiteral("y min"));
    StaticText5 = staticText(client, 240, 632, 31, 17, QStringLiteral("y max"));
    // The texts take the module's decimal separator at this moment, so readLocale has to run
    // before the form is constructed if the fields are to open with the user's separator.
    const mb::BoundTexts start = startBoundTexts();
    Edit2 = place(new QLineEdit(start.xmin, client), 312, 584, 121, 21);
    Edit3 = place(new QLineEdit(start.xmax, client), 312, 608, 121, 21);
    Edit4 = place(new QLineEdit(start.ymax, client), 312, 632, 121, 21);
    Edit5 = place(new QLineEdit(start.ymin, client), 312, 656, 121, 21);
    StaticText6 = staticText(client, 8, 264, 28, 17, QStringLiteral("x min"));
    StaticText7 = staticText(client, 552, 264, 31, 17, QStringLiteral("x max"));
    StaticText8 = staticText(client, 272, 528, 28, 17, QStringLiteral("y min"));
    StaticText9 = staticText(client, 272, 0, 31, 17, QStringLiteral("y max"));
    Button3 = place(new QPushButton(QStringLiteral("einfach"), client), 40, 584, 75, 25);
    Button4 = place(new QPushButton(QStringLiteral("komplex"), client), 40, 552, 75, 25);
    CheckBox1 = place(new QCheckBox(QStringLiteral("Exportieren in Zwischenablage"), client), 40, 632, 169, 17);
    Edit6 = place(new QLineEdit(QStringLiteral("500"), client), 40, 656, 57, 21);
    Edit7 = place(new QLineEdit(QStringLiteral("500"), client), 120, 654, 57, 21);
    // The fields take texts of any length, as typed or pasted; none is cut short.
    for (QLineEdit *edit : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
        edit->setMaxLength(std::numeric_limits<int>::max());
    // A paste that would hold the window for long is refused whole, with a message.
    mb::limitPastes({Edit2, Edit3, Edit4, Edit5, Edit6, Edit7});
    StaticText10 = staticText(client, 104, 656, 9, 17, QStringLiteral("x"));
    ScrollBar1 = place(new mb::TScrollBar(client), 312, 544, 121, 17);
    ScrollBar1->setFocusPolicy(Qt::StrongFocus);
    ScrollBar1->setModelEnabled(false);
    StaticText11 = staticText(client, 48, 528, 62, 17, QStringLiteral("Farbschema"));
    Button5 = place(new QPushButton(QStringLiteral("Tiefer"), client), 608, 168, 81, 25);
    Button6 = place(new QPushButton(QStringLiteral("^"), client), 632, 224, 25, 25);
    Button7 = place(new QPushButton(QStringLiteral("<"), client), 600, 264, 25, 25);
    Button8 = place(new QPushButton(QStringLiteral(">"), client), 664, 264, 25, 25);
    Button9 = place(new QPushButton(QStringLiteral("v"), client), 632, 304, 25, 25);
    Button10 = place(new QPushButton(QStringLiteral("Weiter"), client), 608, 360, 81, 25);
    // The first Start enables these six; until then there is no drawn view to navigate from.
    for (QPushButton *b : {Button5, Button6, Button7, Button8, Button9, Button10})
        b->setEnabled(false);
    Button11 = place(new QPushButton(QStringLiteral("Programm-Screenshot"), client), 576, 456, 137, 25);
    StaticText12 = staticText(client, 456, 584, 98, 17, QStringLiteral("Es wurde insgesamt"));
    StaticText12->hide();
    StaticText13 = staticText(client, 456, 632, 54, 17, QStringLiteral("mal iteriert."));
    StaticText13->hide();
    StaticText14 = staticText(client, 240, 560, 44, 17, QStringLiteral("pro Pixel"));
    Button12 = place(new QPushButton(QStringLiteral("Alles o. Nichts"), client), 128, 552, 75, 25);
    StaticText15 = staticText(client, 456, 664, 44, 17, QStringLiteral("Laufzeit:"));
    // Labels and static texts size themselves to their text, so a text set in a wider font than the
    // design font still shows whole; so does the check box's caption.
    for (QLabel *label : client->findChildren<QLabel *>())
        label->adjustSize();
    // The box only ever grows here: a caption narrower than the design width of 169 leaves it
    // alone, and the height is kept.
    if (CheckBox1->sizeHint().width() > CheckBox1->width())
        CheckBox1->resize(CheckBox1->sizeHint().width(), CheckBox1->height());

    MainMenu1 = new QMenuBar(this);
    setMenuBar(MainMenu1);
    Programm1 = MainMenu1->addMenu(QStringLiteral("Programm"));
    Beispiele1 = MainMenu1->addMenu(QStringLiteral("Beispiele"));
    Beenden1 = Programm1->addAction(QStringLiteral("Beenden"));
    N11 = Beispiele1->addAction(QStringLiteral("1"));
    N21 = Beispiele1->addAction(QStringLiteral("2"));
    N31 = Beispiele1->addAction(QStringLiteral("3"));

    // Tab order of the layout; disabled controls are passed over.
    QWidget *chain[] = {Button1,    Edit2,   Edit3,   Edit4,   Edit5,   Button3, Button4,  CheckBox1, Edit6,   Edit7,
                        ScrollBar1, Button5, Button6, Button7, Button8, Button9, Button10, Button11,  Button12};
    // setTabOrder links one pair at a time, so the loop starts at 1 and the 19 controls give 18
    // links. A control added to the window needs a place in the array to be reached in this order.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    using mb::connectHandler;
    connectHandler(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connectHandler(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connectHandler(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connectHandler(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connectHandler(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connectHandler(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connectHandler(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connectHandler(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connectHandler(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connectHandler(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connectHandler(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connectHandler(N11, &QAction::triggered, this, &TForm1::N11Click);
    connectHandler(N21, &QAction::triggered, this, &TForm1::N21Click);
    connectHandler(N31, &QAction::triggered, this, &TForm1::N31Click);
    connectHandler(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);
    // onChange is a plain callback and not a Qt signal, so it is wrapped in guarded here instead
    // of going through connectHandler.
    ScrollBar1->onChange = [this] { mb::guarded([this] { ScrollBar1Change(ScrollBar1); }); };

    installEventFilter(new mb::form::LocaleWatcher(this));

    move(windowPlace);
    resize(windowOuterSize);
}

// ---- Start command -------------------------------------------------------------------------

void TForm1::Button1Click(QObject *)
{
    // The check needs a run holder; with none set, the run simply blocks this function until it is
    // done.
    if (m_runHolder && m_runHolder->running())
        return; // no second run inside a run
    // The elapsed time comes from a monotonic clock, so a run across midnight shows its length.
    QElapsedTimer clock;
    clock.start();
    // Nothing disables these again, so navigation stays available after a run that was stopped or
    // failed.
    for (QPushButton *b : {Button6, Button7, Button8, Button9, Button10, Button5})
        b->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{Label3, StaticText12, StaticText13, Label2})
        w->setVisible(true);
    // The renders below keep control inside this function, so the labels just shown are painted
    // now instead of at the next return to the event loop.
    mb::repaintNow(Form1);
    // An export's working memory goes back to the system once the run ends, however it ends.
    const mb::ReturnFreedMemoryAtEnd returnMemory{CheckBox1->isChecked()};
    // From here to the end of the command the render's threads work and the window only shows
    // them; input is thrown away, Esc and the close box stop the run.
    struct Hold {
        // Null when no holder is set, and the destructor then does nothing. Locals die in reverse
        // order, so the window is released on each way out, exceptions included, before
        // returnMemory above does its work.
        mb::RunHolder *holder;
        ~Hold()
        {
            if (holder)
                holder->release();
        }
    } hold{m_runHolder};
    // Called after the guard exists, so release also follows a hold that throws.
    const mb::RenderOptions options = m_runHolder ? m_runHolder->hold() : mb::RenderOptions{};
    bool stopped = false;
    try {
        // The export comes first, so a stop or fault during it leaves the screen picture as it
        // was: iterieren is then not reached.
        if (CheckBox1->isChecked())
            exportieren(options);
        iterieren(options);
    } catch (const mb::RenderStopped &) {
        // Stopped by the user: the rows done stay drawn, and nothing goes to the clipboard.
        stopped = true;
        unit1().exportbild.reset();
    } catch (...) {
        // The unfinished export bitmap is of no further use; give its memory back now.
        unit1().exportbild.reset();
        // Rethrowing skips the captions, the clipboard and startCompleted; the hold is released as
        // the exception leaves.
        throw;
    }
    setCaption(Label3, m_arithmetic->stepsText());
    if (CheckBox1->isChecked()) {
        // Released when this block ends, also when the hand-over fails.
        const std::unique_ptr<mb::TBitmap> bitmap = std::move(unit1().exportbild);
        // Null after a stop, where the catch block above has dropped the bitmap. The move also
        // leaves the module without one, so the pixels are not held until the next export.
        if (bitmap)
            mb::assignToClipboard(*bitmap);
    }
    Label2->setVisible(false);
    mb::repaintNow(Form1);
    // TimeToStr takes a fraction of a day and the clock gives milliseconds: 21600000 ms, six
    // hours, divided by 86400000 is 0.25. The time covers both renders and the hand-over to the
    // clipboard.
    setCaption(Label4, mb::TimeToStr(double(clock.elapsed()) / 86400000.0, unit1().timeFormat));
    Label4->setVisible(true);
    // Sent before the hold is released, since that happens as the function returns; a directly
    // connected slot still runs inside the held window.
    if (!stopped)
        emit startCompleted();
}

void TForm1::ScrollBar1Change(QObject *)
{
    // Replaces the prompt "Bitte wählen" and shows the bar's own position, not the limit the
    // arithmetic may derive from it in renderInput.
    setCaption(Label1, mb::IntToStr(ScrollBar1->position()));
}

void TForm1::Beenden1Click(QObject *)
{
    QCoreApplication::quit();
}

// ---- Renders --------------------------------------------------------------------------------

mb::BoundTexts TForm1::startBoundTexts()
{
    const mb::NumberFormat format = unit1().numberFormat;
    // The constants are written with a comma, which is swapped for the separator in use: with a
    // point, "-2,0" becomes "-2.0", while "1" has nothing to swap.
    auto coordinate = [&](const char *text) { return QString::fromUtf8(text).replace(u',', format.decimalSeparator); };
    return {coordinate("-2,0"), coordinate("1"), coordinate("1,6"), coordinate("-1,6")};
}

mb::BoundTexts TForm1::boundTexts() const
{
    // The order is positional, with ymax before ymin, as setBoundTexts pairs them with Edit4 and
    // Edit5. Changing one without the other would exchange the y bounds.
    return {Edit2->text(), Edit3->text(), Edit4->text(), Edit5->text()};
}

void TForm1::setBoundTexts(const mb::BoundTexts &texts)
{
    // Checked before the first write, so a refusal by exception leaves the four fields unchanged
    // and not half updated.
    mb::checkFieldLengths({&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin});
    const std::pair<QLineEdit *, const QString *> fields[] = {
        {Edit2, &texts.xmin}, {Edit3, &texts.xmax}, {Edit4, &texts.ymax}, {Edit5, &texts.ymin}};
    // QLineEdit::setText clears the undo history and the selection and moves the cursor, even for
    // an equal text, so fields that already match are skipped.
    for (const auto &[edit, text] : fields)
        if (edit->text() != *text)
            edit->setText(*text);
}

void TForm1::startIfEnabled()
{
    // Does nothing, without a message, while no scheme has been chosen.
    if (Button1->isEnabled())
        Button1Click(Button1);
}

mb::RenderInput TForm1::renderInput() const
{
    // The palette goes along as a bare pointer that the module still owns, so the result must not
    // outlive a resetUnit1. The limit is the arithmetic's answer to the scroll bar position, which
    // may differ from the position itself.
    return {boundTexts(), m_arithmetic->limit(ScrollBar1->position()), unit1().numberFormat, unit1().palette.get(),
            m_colours};
}

void TForm1::iterieren(const mb::RenderOptions &options)
{
    // Schedules a repaint of the whole image on each way out. Being declared first, it acts after
    // the last change to the picture, also when an exception passes through.
    struct Repaint {
        QWidget *image;
        ~Repaint() { image->update(); }
    } repaintAfter{Image1};
    // Sent before renderInput reads the controls, so a directly connected slot can still change
    // what is about to be drawn.
    emit screenRenderStarting();
    mb::TBitmap &image = Image1->picture();
    // True for the first render, which gives the bitmap the control's size; later renders reuse it
    // and so start from the previous picture.
    if (!image.hasPixels()) {
        image.setWidth(Image1->width());
        image.setHeight(Image1->height());
        Image1->update(); // white from now on, also in the rows a live run has not reached yet
    }
    // The render's threads draw into a copy; the rows they finish go over to the image as they are
    // reported. So the image is never read while a worker writes it, and the rows a stopped run
    // did not reach keep the previous picture.
    mb::TBitmap scratch = image;
    mb::RenderOptions drawing = options;
    // Set on this local copy of the options, so the export render, which gets the caller's
    // options, does not write into the kept points of the screen picture.
    drawing.keep = m_keep;
    // The row range excludes its end: first 10 and end 14 repaint four rows, 10 to 13. The
    // callback refers to the local scratch bitmap and updates a widget, so it must be called
    // before render returns, and on the GUI thread.
    drawing.rowsFinished = [this, &scratch](uint32_t first, uint32_t end) {
        Image1->picture().copyRows(scratch, int(first), int(end));
        Image1->update(0, int(first), Image1->width(), int(end - first));
    };
    try {
        m_arithmetic->render(scratch, renderInput(), drawing);
    } catch (const mb::RenderStopped &) {
        // The scratch bitmap is dropped here, so rows drawn but not yet reported do not show.
        // Button1Click catches the rethrown stop.
        emit screenRenderStopped();
        throw;
    } catch (...) {
        image = std::move(scratch); // what the render drew up to its fault
        throw;
    }
    image = std::move(scratch);
    // Sent after the finished bitmap is in place, so listeners reading Image1 get the new picture.
    emit screenRenderCompleted();
}

void TForm1::exportieren(const mb::RenderOptions &options)
{
    // The result goes into the module; Button1Click then either moves it to the clipboard or
    // discards it. The size texts are passed on unparsed.
    m_arithmetic->renderExport(unit1().exportbild, Edit6->text(), Edit7->text(), renderInput(), options);
}

// ---- Colour schemes -------------------------------------------------------------------------

void TForm1::chooseScheme(mb::Scheme scheme)
{
    Button1->setEnabled(true);
    // Refills the existing palette object instead of replacing it, so pointers to it stay valid.
    mb::fillScheme(*unit1().palette, scheme);
    unit1().scheme = scheme;
    const mb::SchemeLimits limits = mb::schemeLimits(scheme);
    // Choosing a scheme, even the same one again, puts the limit back to 50, including one set by
    // an example or by the user.
    ScrollBar1->setPosition(50);
    ScrollBar1->setMin(2);
    ScrollBar1->setMax(limits.max);
    ScrollBar1->setLargeChange(limits.largeChange);
    ScrollBar1->setModelEnabled(true);
}

void TForm1::Button3Click(QObject *)
{
    chooseScheme(mb::Scheme::Simple);
}
void TForm1::Button4Click(QObject *)
{
    chooseScheme(mb::Scheme::Complex);
}
void TForm1::Button12Click(QObject *)
{
    chooseScheme(mb::Scheme::AllOrNothing);
}

// ---- Navigation -----------------------------------------------------------------------------

TForm1::~TForm1() = default;

void TForm1::writeNavigation(const mb::BoundTexts &texts)
{
    setBoundTexts(texts);
    // Fields whose text did not change were skipped by setBoundTexts and kept their old cursor, so
    // the cursor is moved to the end in all four.
    if (m_arithmetic->showsTextEnds())
        for (QLineEdit *edit : {Edit2, Edit3, Edit4, Edit5})
            edit->setCursorPosition(int(edit->text().size()));
}

void TForm1::Button5Click(QObject *)
{
    // Works from the texts now in the fields, so bounds edited since the last render are what gets
    // zoomed.
    writeNavigation(m_arithmetic->zoomIn(boundTexts(), Image1->width(), Image1->height()));
}

void TForm1::Button10Click(QObject *)
{
    writeNavigation(m_arithmetic->zoomOut(boundTexts(), Image1->width(), Image1->height()));
}

void TForm1::pan(int direction)
{
    writeNavigation(m_arithmetic->pan(direction, boundTexts(), Image1->width(), Image1->height()));
}

void TForm1::Button7Click(QObject *)
{
    pan(int(mb::PanDirection::Left));
}
void TForm1::Button8Click(QObject *)
{
    pan(int(mb::PanDirection::Right));
}
void TForm1::Button6Click(QObject *)
{
    pan(int(mb::PanDirection::Up));
}
void TForm1::Button9Click(QObject *)
{
    pan(int(mb::PanDirection::Down));
}

void TForm1::exampleView(int number)
{
    // Sets bounds and limit but neither a scheme nor a render: before a scheme is chosen, Start
    // stays disabled.
    const mb::ExampleView view = mb::exampleView(number, unit1().numberFormat);
    setBoundTexts(view.texts);
    ScrollBar1->setPosition(view.limit);
}

void TForm1::N11Click(QObject *)
{
    exampleView(1);
}
void TForm1::N21Click(QObject *)
{
    exampleView(2);
}
void TForm1::N31Click(QObject *)
{
    exampleView(3);
}

// ---- Window screenshot ----------------------------------------------------------------------

void TForm1::Button11Click(QObject *)
{
    const std::unique_ptr<mb::TBitmap> screenshotbild = std::make_unique<mb::TBitmap>();
    QWidget *client = clientArea();
    const qreal ratio = devicePixelRatioF();
    // The bitmap is sized in device pixels, while the widget counts logical ones: a width of 736
    // at a ratio of 1.25 gives 920.
    screenshotbild->setWidth(qRound(client->width() * ratio));
    screenshotbild->setHeight(qRound(client->height() * ratio));
    // The pixels as the window shows them now; the window is not redrawn for it.
    QWindow *window = windowHandle();
    QScreen *screen = window ? window->screen() : nullptr;
    // A form not yet shown may have no native window, and a hidden one has no pixels on the
    // screen; both end here before anything is grabbed.
    if (!screen || !isVisible())
        throw mb::EOutOfWindowSurface();
    // The client area lies below the menu bar, and grabWindow counts from the window's corner, so
    // the offset keeps the menu out of the picture.
    const QPoint origin = client->mapTo(this, QPoint(0, 0));
    QPixmap shot = screen->grabWindow(winId(), origin.x(), origin.y(), client->width(), client->height());
    if (shot.isNull())
        shot = client->grab(); // a platform that cannot read its screen back: the window's own pixels
    if (shot.isNull())
        throw mb::EOutOfWindowSurface();
    screenshotbild->copyFrom(shot.toImage());
    mb::assignToClipboard(*screenshotbild);
}

// ---- Locale ---------------------------------------------------------------------------------

void TForm1::readLocale()
{
    // Only the module's formats change. Texts already in the fields are not rewritten, and Label4
    // takes the new time format at the next run.
    unit1().numberFormat = mb::systemNumberFormat();
    unit1().timeFormat = mb::systemTimeFormat();
}
