/*
 * Drives the real main window through its widgets and compares what it shows with fixed texts, a
 * reference render, the clipboard and the recorded error boxes. SetUp opens a window, a test fills
 * fields and clicks buttons, and the assertions then read the labels, the picture and
 * mbtest::errorBoxes. A scheme button has to come before Start, and a completed or stopped Start
 * run before the navigation buttons, because clicks on disabled buttons do nothing. The last test
 * needs no window and checks the text and title rules of the error box alone.
 */
#include "Clipboard.h"
#include "Exceptions.h"
#include "Handler.h"
#include "ReferenceRender.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

namespace {

// Every test starts from a fresh window under the comma separator; the error box's title is the
// program file's name.
class Window : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        mb::setApplicationTitle(mb::applicationTitle(QStringLiteral("/usr/bin/mandelbrot")));
        mb::setClipboardBlockedForTesting(false);
        openWindow(mb::NumberFormat{u','});
    }
    void TearDown() override
    {
        // Checking here covers the boxes of whichever test raised them; with no box the loop
        // checks nothing.
        for (const QString &title : mbtest::errorBoxTitles)
            EXPECT_EQ(title, QStringLiteral("mandelbrot"));
        // A test may end with the block still on, as ScreenshotIsTheClientArea does, and the
        // setting is not tied to the window, so it is lifted here as well.
        mb::setClipboardBlockedForTesting(false);
        closeWindow();
    }

    // The state of the controls that the Start command and the scheme buttons change.
    struct Controls {
        // navigation is true only if all six buttons from Button5 to Button10 are enabled, and
        // count only if Label3 and both its companion texts are visible. False therefore means at
        // least one is off, not that all are.
        bool start, scrollBar, navigation, count, busy, time;
        QString iteration;
    };
    Controls controls() const
    {
        // isVisible() also depends on the parents, so the three visibility flags can only be true
        // while the window itself is shown.
        TForm1 &f = *form;
        bool navigation = true;
        for (QPushButton *b : {f.Button5, f.Button6, f.Button7, f.Button8, f.Button9, f.Button10})
            navigation = navigation && b->isEnabled();
        return {f.Button1->isEnabled(),
                f.ScrollBar1->isEnabled(),
                navigation,
                f.Label3->isVisible() && f.StaticText12->isVisible() && f.StaticText13->isVisible(),
                f.Label2->isVisible(),
                f.Label4->isVisible(),
                f.Label1->text()};
    }
    static void expectControls(const Controls &actual, const Controls &expected, const char *when)
    {
        // EXPECT rather than ASSERT, so one wrong control does not hide the others; the text in
        // when tells apart the several calls a test makes.
        EXPECT_EQ(actual.start, expected.start) << when;
        EXPECT_EQ(actual.scrollBar, expected.scrollBar) << when;
        EXPECT_EQ(actual.navigation, expected.navigation) << when;
        EXPECT_EQ(actual.count, expected.count) << when;
        EXPECT_EQ(actual.busy, expected.busy) << when;
        EXPECT_EQ(actual.time, expected.time) << when;
        EXPECT_EQ(actual.iteration, expected.iteration) << when;
    }

    // The step total and picture of the view the fields show, by the plain loop.
    std::pair<int64_t, QImage> expected(int w, int h, bool count = true)
    {
        mb::RenderState s;
        mb::TBitmap b;
        b.setWidth(w);
        b.setHeight(h);
        // The input is taken from the window's present fields, scroll bar position and palette, so
        // call this before a later step changes the view or the scheme.
        const mb::RenderInput input{boundFields(), form->ScrollBar1->position(), unit1().numberFormat,
                                    unit1().palette.get()};
        mb::referenceRenderView(s, b, input, count);
        return {s.insgesamt, b.image()};
    }
};

} // namespace

TEST_F(Window, LayoutAtStart)
{
    TForm1 &f = *form;
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Mandelbrot-Mengen")));
    EXPECT_EQ(f.Image1->geometry(), QRect(40, 24, 500, 500));
    EXPECT_EQ(f.Button1->geometry(), QRect(568, 624, 121, 25));
    EXPECT_EQ(f.Edit2->geometry(), QRect(312, 584, 121, 21));
    EXPECT_EQ(f.Edit7->geometry(), QRect(120, 654, 57, 21));
    EXPECT_EQ(f.ScrollBar1->geometry(), QRect(312, 544, 121, 17));
    EXPECT_EQ(f.Button11->geometry(), QRect(576, 456, 137, 25));
    // The starting texts are compared literally: "-2,0" keeps its zero here, while the navigation
    // buttons write the same number as "-2".
    const std::pair<QLineEdit *, const char *> texts[] = {{f.Edit2, "-2,0"}, {f.Edit3, "1"},   {f.Edit4, "1,6"},
                                                          {f.Edit5, "-1,6"}, {f.Edit6, "500"}, {f.Edit7, "500"}};
    for (const auto &[edit, text] : texts)
        EXPECT_EQ(edit->text(), QString::fromUtf8(text));
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.Image1->picture().hasPixels());
    EXPECT_EQ(f.ScrollBar1->model().max(), 100);
    expectControls(controls(), {false, false, false, false, false, false, QStringLiteral("Bitte wählen")}, "at start");
    EXPECT_TRUE(f.StaticText15->isVisible());

    // The tab order of the layout.
    QWidget *expectedOrder[] = {f.Button1,   f.Edit2,   f.Edit3,    f.Edit4,      f.Edit5,   f.Button3, f.Button4,
                                f.CheckBox1, f.Edit6,   f.Edit7,    f.ScrollBar1, f.Button5, f.Button6, f.Button7,
                                f.Button8,   f.Button9, f.Button10, f.Button11,   f.Button12};
    QList<QWidget *> order;
    QWidget *w = f.Button1;
    // Walks the circular focus chain once from Button1 and skips widgets that Tab does not reach.
    // The limit of 100 collected widgets ends the walk if the chain should not lead back to
    // Button1.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
        w = w->nextInFocusChain();
    } while (w != f.Button1 && order.size() < 100);
    EXPECT_EQ(order, QList<QWidget *>(std::begin(expectedOrder), std::end(expectedOrder)));
}

TEST_F(Window, SchemeAndStartSequence)
{
    TForm1 &f = *form;
    f.N11->trigger(); // before any scheme: clamped to the initial range
    expectControls(controls(), {false, true, false, false, false, false, QStringLiteral("100")}, "example 1 first");

    // The scheme is what enables Start. It also resets the position from 100 to 50 and widens the
    // range from 100 to 500.
    f.Button3->click();
    expectControls(controls(), {true, true, false, false, false, false, QStringLiteral("50")}, "after einfach");
    EXPECT_EQ(f.ScrollBar1->model().max(), 500);

    f.Edit2->setText(QStringLiteral("-2,0"));
    f.Edit3->setText(QStringLiteral("1"));
    f.Edit4->setText(QStringLiteral("1,6"));
    f.Edit5->setText(QStringLiteral("-1,6"));
    f.Button1->click();
    expectControls(controls(), {true, true, true, true, false, true, QStringLiteral("50")}, "after Start");
    EXPECT_EQ(f.Label3->text(), QStringLiteral("3047419"));
    EXPECT_EQ(f.Label4->text(), QStringLiteral("00:00:00"));
    const auto [total, picture] = expected(500, 500);
    // The fixed total checks the reference loop too, so an error common to it and the window's
    // render would still show. It is about 12 steps for each of the 250000 pixels, with the
    // position at 50.
    EXPECT_EQ(total, 3047419);
    EXPECT_EQ(f.Image1->picture().image(), picture);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();

    // A second scheme button at position 50 fires no change; komplex widens the range.
    f.Button4->click();
    EXPECT_EQ(f.ScrollBar1->model().max(), 58000);
    // One page step adds 100 to the position of 50, giving 150.
    f.ScrollBar1->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(f.Label1->text(), QStringLiteral("150"));
    // 1000 fits only because the range now reaches 58000; under the other scheme it would exceed
    // the maximum of 500.
    f.N21->trigger();
    EXPECT_EQ(f.Label1->text(), QStringLiteral("1000"));
    f.Button3->click();
    EXPECT_EQ(f.Label1->text(), QStringLiteral("50"));
}

// Each case stops a run at a different point, checks what is left behind, then repairs the fields
// and runs again in the same window.
TEST_F(Window, FailedRunsLeaveTheWindowAsTheyStopped)
{
    TForm1 &f = *form;
    f.Button3->click();
    struct Case {
        const char *name;
        std::function<void(TForm1 &)> prepare;
        QString error;
        bool imageDrawn; // the screen render ran
    } cases[] = {
        {"bound field", [](TForm1 &f) { f.Edit4->setText(QStringLiteral("1.6")); },
         QStringLiteral("'1.6' ist kein gültiger Gleitkommawert."), false},
        {"export size",
         [](TForm1 &f) {
             f.CheckBox1->setChecked(true);
             // The text holds two letters O after the 5, not zeros, so it cannot be read as an
             // integer.
             f.Edit6->setText(QStringLiteral("5OO"));
         },
         QStringLiteral("'5OO' ist kein gültiger Integerwert."), false},
        {"export width 0",
         [](TForm1 &f) {
             f.CheckBox1->setChecked(true);
             f.Edit6->setText(QStringLiteral("0"));
         },
         QStringLiteral("Gleitkommadivision durch Null."), false},
        {"export too large",
         [](TForm1 &f) {
             f.CheckBox1->setChecked(true);
             f.Edit6->setText(QStringLiteral("2147483647"));
             f.Edit7->setText(QStringLiteral("2147483647"));
         },
         QStringLiteral("Systemressourcen erschöpft."), false},
        {"clipboard held elsewhere",
         [](TForm1 &f) {
             f.CheckBox1->setChecked(true);
             // The block takes effect only when the finished export is handed over, so the screen
             // render is already complete and its count is shown.
             mb::setClipboardBlockedForTesting(true);
         },
         QStringLiteral("Zwischenablage kann nicht geöffnet werden."), true},
    };
    for (const Case &c : cases) {
        // Each case gets its own window, so form has to be read again; the reference taken at the
        // top of the test belongs to the earlier window.
        openWindow(mb::NumberFormat{u','});
        TForm1 &f = *form;
        f.Button3->click();
        mbtest::errorBoxes.clear();
        // A known text on the clipboard reveals a failed run that wrote to it anyway.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        c.prepare(f);
        f.Button1->click();
        // Lifted before the repeat run below, which exports again because CheckBox1 stays ticked.
        mb::setClipboardBlockedForTesting(false);
        EXPECT_EQ(mbtest::errorBoxes, QStringList{c.error}) << c.name;
        // Navigation enabled, busy notice still shown, no time readout yet.
        expectControls(controls(), {true, true, true, true, true, false, QStringLiteral("50")}, c.name);
        EXPECT_EQ(f.Label3->text(), c.imageDrawn ? QStringLiteral("3047419") : QStringLiteral("0")) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << c.name;
        EXPECT_FALSE(unit1().exportbild) << c.name << ": the export bitmap is released";
        // Shows the order inside a run: the export cases stop before the picture has pixels, while
        // a bad bound is noticed only after the picture has been given them, though nothing has
        // been counted yet.
        EXPECT_EQ(f.Image1->picture().hasPixels(), c.imageDrawn || QString::fromUtf8(c.name) == "bound field")
            << c.name;

        // Mended, the next run completes and brings every readout up to date.
        f.Edit4->setText(QStringLiteral("1,6"));
        // All the fields a case may have changed are restored, whichever case it was. In the
        // export cases the repeat run therefore exports at 500 by 500.
        f.Edit6->setText(QStringLiteral("500"));
        f.Edit7->setText(QStringLiteral("500"));
        mbtest::errorBoxes.clear();
        f.Button1->click();
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << c.name << ": " << mbtest::errorBoxes.join(u'\n').toStdString();
        expectControls(controls(), {true, true, true, true, false, true, QStringLiteral("50")}, c.name);
    }
}

TEST_F(Window, ExportGoesToTheClipboardAtItsSize)
{
    TForm1 &f = *form;
    f.Button4->click();
    f.CheckBox1->setChecked(true);
    f.Edit6->setText(QStringLiteral("192"));
    f.Edit7->setText(QStringLiteral("108"));
    f.Button1->click();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const QImage onClipboard = QGuiApplication::clipboard()->image();
    // QImage comparison also compares the pixel format, and the clipboard may return another one,
    // so the image is converted first.
    EXPECT_EQ(onClipboard.convertToFormat(QImage::Format_RGB32), expected(192, 108, false).second);
    // The count is the screen render's alone.
    EXPECT_EQ(f.Label3->text(), mb::IntToStr(expected(500, 500).first));
    // Later renders leave the clipboard alone.
    f.CheckBox1->setChecked(false);
    // Moves to another view, so a render that did reach the clipboard would differ from the image
    // kept there.
    f.Button5->click();
    f.Button1->click();
    EXPECT_EQ(QGuiApplication::clipboard()->image(), onClipboard);
}

TEST_F(Window, ScreenshotIsTheClientArea)
{
    TForm1 &f = *form;
    f.Button11->click();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    QImage shot = QGuiApplication::clipboard()->image();
    // The screenshot is measured in device pixels, the widget in logical ones, hence the factor.
    EXPECT_EQ(shot.size(), f.clientArea()->size() * f.devicePixelRatio());
    f.resize(900, 800);
    f.Button11->click();
    shot = QGuiApplication::clipboard()->image();
    EXPECT_EQ(shot.size(), f.clientArea()->size() * f.devicePixelRatio());

    // With the block on, the click must report the error and leave the previous screenshot in
    // place.
    mb::setClipboardBlockedForTesting(true);
    f.Button11->click();
    EXPECT_EQ(mbtest::errorBoxes, QStringList{QStringLiteral("Zwischenablage kann nicht geöffnet werden.")});
    EXPECT_EQ(QGuiApplication::clipboard()->image(), shot);
}

TEST_F(Window, NavigationButtonsWriteTheFields)
{
    TForm1 &f = *form;
    f.Button3->click();
    // The navigation buttons are disabled until a run has been started.
    f.Button1->click();
    // Halves the view around its centre: -2 to 1 is 3 wide around -0.5, which becomes -1.25 to
    // 0.25, and the height shrinks from 3.2 to 1.6.
    f.Button5->click();
    EXPECT_EQ(QStringList({f.Edit2->text(), f.Edit3->text(), f.Edit4->text(), f.Edit5->text()}),
              QStringList({"-1,25", "0,25", "0,8", "-0,8"}));
    // Shifts left by half the width: 1.5 / 2 = 0.75, so -1.25 becomes -2 and 0.25 becomes -0.5.
    f.Button7->click();
    EXPECT_EQ(QStringList({f.Edit2->text(), f.Edit3->text(), f.Edit4->text(), f.Edit5->text()}),
              QStringList({"-2", "-0,5", "0,8", "-0,8"}));
    // Checked as a pair: together they double the view from 1.5 by 1.6 to 3 by 3.2, keep the
    // horizontal centre at -1.25 and raise the vertical one from 0 to 1.6.
    f.Button10->click();
    f.Button6->click();
    EXPECT_EQ(QStringList({f.Edit2->text(), f.Edit3->text(), f.Edit4->text(), f.Edit5->text()}),
              QStringList({"-2,75", "0,25", "3,2", "0"}));
    f.Edit3->setText(QStringLiteral("x"));
    f.Button8->click();
    EXPECT_EQ(mbtest::errorBoxes, QStringList{QStringLiteral("'x' ist kein gültiger Gleitkommawert.")});
    // The unreadable field stops the step before anything is written, so the left bound keeps its
    // value.
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("-2,75"));
}

TEST_F(Window, LocaleChangeRereadsTheSeparator)
{
    unit1().numberFormat.decimalSeparator = u'#'; // no locale has this one
    QEvent change(QEvent::LocaleChange);
    // sendEvent delivers the event before it returns, so the separator can be checked at once
    // without running the event loop.
    QCoreApplication::sendEvent(form.get(), &change);
    EXPECT_EQ(unit1().numberFormat.decimalSeparator, mb::systemNumberFormat().decimalSeparator);
}

TEST(ErrorBox, TextAndTitleRules)
{
    // A full stop is added after a final letter or digit; a message already ending in a full stop,
    // exclamation mark or bracket stays as it is, and an empty one stays empty.
    struct Case {
        const char *message, *shown;
    } texts[] = {
        {"Gleitkommaüberlauf", "Gleitkommaüberlauf."},
        {"Systemressourcen erschöpft.", "Systemressourcen erschöpft."},
        {"Fertig!", "Fertig!"},
        {"(x)", "(x)"},
        {"Wert 5", "Wert 5."},
        {"", ""},
    };
    for (const Case &c : texts)
        EXPECT_EQ(mb::errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
    // The folder is dropped first, or the dot in "./" would end the name. The rest is cut at its
    // first dot, so "my.prog.bin" gives "my", and a name all in capitals keeps only its first one.
    struct Title {
        const char *path, *title;
    } titles[] = {
        {"/usr/bin/mandelbrot", "mandelbrot"},
        {"./MANDELBROT.EXE", "Mandelbrot"},
        {"my.prog.bin", "my"},
    };
    for (const Title &t : titles)
        EXPECT_EQ(mb::applicationTitle(QString::fromUtf8(t.path)), QString::fromUtf8(t.title)) << t.path;
}
