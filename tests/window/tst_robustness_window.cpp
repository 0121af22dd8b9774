// The window with texts and export sizes at the edges: every bad input ends the Start command with
// the right error box, every good one renders what the plain one-thread render gives, and a
// normal Start afterwards still works.

#include "Unit1.h"

#include "Clipboard.h"
#include "Handler.h"
#include "PasteLimit.h"
#include "ReferenceRender.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Drives the real form through its fields and buttons and compares what comes out with a reference
// render made directly through the library. The table tests hand rows of texts to runCases, which
// fills the fields, clicks Start, and checks either the total and the clipboard picture or the
// error box, then repeats a normal Start to show that nothing of the bad input lingers. The
// remaining tests send paste keys to a bound field or let the real message box appear. The
// fixture's form, unit1(), the clipboard and mbtest::errorBoxes are shared state, so they are set
// or cleared before the click whose effect is checked.
struct Expected {
    int64_t total;
    QByteArray exportDigest; // empty: no export
};

// The plain render of the same view: the screen total, and the export picture when asked.
Expected reference(const mb::BoundTexts &texts, int limit, mb::NumberFormat format, std::optional<QSize> exportSize)
{
    // The palette comes from unit1(), so the scheme button must have been clicked before this is
    // called; limit has to match that scheme's setting by hand.
    const mb::RenderInput input{texts, limit, format, unit1().palette.get()};
    Expected e{};
    mb::RenderState state;
    mb::TBitmap screen;
    screen.setWidth(500);
    screen.setHeight(500);
    mb::referenceRenderView(state, screen, input, true);
    // Read before the export render below reuses the same state, so the total is that of the 500 x
    // 500 screen picture alone.
    e.total = state.insgesamt;
    if (exportSize) {
        mb::TBitmap picture;
        picture.setWidth(exportSize->width());
        picture.setHeight(exportSize->height());
        mb::referenceRenderView(state, picture, input, false);
        e.exportDigest = mbtest::pictureDigest(picture.image());
    }
    return e;
}

// One table row. Null and empty differ for width: {} leaves the export off, while "" switches it
// on with an empty size text, which is itself a tested input.
struct Case {
    const char *name;
    mb::BoundTexts texts;
    QString width, height; // export size texts; a null width: no export
    QString box;           // expected error box text; empty: the run completes
};

class RobustWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow();
        form->Button3->click(); // simple scheme, limit 50
    }

    void setView(const mb::BoundTexts &t) { setBoundFields(t); }
    mb::BoundTexts view() const { return boundFields(); }

    // A normal Start on the starting view, without export, must complete without an error box.
    void expectNormalStartWorks()
    {
        setView(startView);
        form->CheckBox1->setChecked(false);
        mbtest::errorBoxes.clear();
        form->Button1->click();
        EXPECT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.front().toStdString();
        EXPECT_EQ(form->Label3->text(), QString::number(startTotal));
        EXPECT_FALSE(form->Label2->isVisible());
    }

    void runCases(const std::vector<Case> &cases, mb::NumberFormat format);

    // Both must be filled before expectNormalStartWorks runs, since SetUp leaves them empty and 0.
    // runCases does it for the table tests; a test without runCases does it itself.
    mb::BoundTexts startView;
    int64_t startTotal = 0;
};

QString floatBox(const QString &text)
{
    return u'\'' + text + QStringLiteral("' ist kein gültiger Gleitkommawert.");
}
QString intBox(const QString &text)
{
    return u'\'' + text + QStringLiteral("' ist kein gültiger Integerwert.");
}

// A null string, so runCases tells a completing row from a failing one by box.isEmpty().
const QString ok; // the run completes
const QString resources = QStringLiteral("Systemressourcen erschöpft.");
const QString zeroDivide = QStringLiteral("Gleitkommadivision durch Null.");
const QString invalidOp = QStringLiteral("Ungültige Gleitkommaoperation.");
const QString overflow = QStringLiteral("Gleitkommaüberlauf.");

// Runs the rows in one window, one after another, so state left by a row would show up in the
// next. The format must equal the one in unit1(), because the reference reads the texts with it
// while the window uses its own. A failed ASSERT returns from here and skips the remaining rows,
// but not the rest of the calling test.
void RobustWindow::runCases(const std::vector<Case> &cases, mb::NumberFormat format)
{
    TForm1 &form = *this->form;
    // The start view has to be written with the separator in force: under a comma, "1.6" would
    // itself bring up an error box and every normal Start would fail.
    startView = format.decimalSeparator == u',' ? mbtest::view("-2", "1", "1,6", "-1,6")
                                                : mbtest::view("-2", "1", "1.6", "-1.6");
    startTotal = reference(startView, 50, format, std::nullopt).total;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are not in the order of the bounds' names: Edit4 takes ymax and Edit5 ymin.
        form.Edit2->setText(c.texts.xmin);
        form.Edit3->setText(c.texts.xmax);
        form.Edit4->setText(c.texts.ymax);
        form.Edit5->setText(c.texts.ymin);
        // isNull, not isEmpty: the "empty width" row passes "" and must still export to reach its
        // integer error box.
        const bool exporting = !c.width.isNull();
        form.CheckBox1->setChecked(exporting);
        if (exporting) {
            form.Edit6->setText(c.width);
            form.Edit7->setText(c.height);
        }
        // Emptied first, so that a picture found after the click can only come from this run, and
        // a refused run can be checked for having left none.
        QGuiApplication::clipboard()->clear();
        mbtest::errorBoxes.clear();
        form.Button1->click();
        if (c.box.isEmpty()) {
            ASSERT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.front().toStdString();
            std::optional<QSize> size;
            if (exporting)
                size = QSize(mb::StrToInt(c.width), mb::StrToInt(c.height));
            // The size goes through StrToInt as well, so "$40" by " 0x20" gives a reference
            // picture of 64 x 32 without the table spelling the numbers twice.
            const Expected e = reference(c.texts, 50, format, size);
            EXPECT_EQ(form.Label3->text(), QString::number(e.total));
            if (exporting) {
                const QImage shared = QGuiApplication::clipboard()->image();
                EXPECT_EQ(shared.size(), *size);
                EXPECT_EQ(mbtest::pictureDigest(shared), e.exportDigest);
            }
        } else {
            ASSERT_EQ(mbtest::errorBoxes.size(), 1u);
            // Cutting at 300 keeps failure output short; the size check below still notices a
            // longer text. The longest box in these tables has 257 characters (221 quoted, 36
            // around them), so here the whole text is compared.
            EXPECT_EQ(mbtest::errorBoxes.front().left(300), c.box.left(300));
            EXPECT_EQ(mbtest::errorBoxes.front().size(), c.box.size());
            EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
            // A run that ends in an error box must also have given up its export picture, not just
            // kept it off the clipboard.
            EXPECT_EQ(unit1().exportbild, nullptr);
        }
        // Rows without export never write the size fields, so a bad size would otherwise stay in
        // them for the rows that follow.
        form.Edit6->setText(QStringLiteral("500"));
        form.Edit7->setText(QStringLiteral("500"));
        expectNormalStartWorks();
    }
}

} // namespace

TEST_F(RobustWindow, ExportSizes)
{
    const mb::BoundTexts start = mbtest::view("-2", "1", "1.6", "-1.6");
    // Equal x bounds make the x extent 0, so width 0 means 0 / 0, an invalid operation. The start
    // view's extent of 3 over 0 is a division by zero instead, hence the two different boxes.
    const mb::BoundTexts line = mbtest::view("0.5", "0.5", "1.6", "-1.6");
    // The rows separate two kinds of refusal. 2147483647 is still an integer and fails for want of
    // resources, while 2147483648 is one too many for 32 bits and fails as text. Blanks are
    // accepted in front of a number but not behind it, and a tab is refused even in front.
    const std::vector<Case> cases = {
        {"width 0", start, "0", "500", zeroDivide},
        {"height 0", start, "500", "0", zeroDivide},
        {"both 0", start, "0", "0", zeroDivide},
        {"width 0, equal x bounds", line, "0", "500", invalidOp},
        {"negative width", start, "-1", "500", resources},
        {"negative height", start, "500", "-20", resources},
        {"1 x 1", start, "1", "1", ok},
        {"non-square", start, "123", "7", ok},
        {"hexadecimal size", start, "$40", " 0x20", ok},
        {"200000 x 200000", start, "200000", "200000", resources},
        {"largest integers", start, "2147483647", "2147483647", resources},
        {"one row too long", start, "2147483647", "1", resources},
        {"beyond 32 bits", start, "2147483648", "1", intBox("2147483648")},
        {"empty width", start, "", "500", intBox("")},
        {"trailing blank", start, "500", "500 ", intBox("500 ")},
        {"thousands separator", start, "1.000", "500", intBox("1.000")},
        {"exponent", start, "1E3", "500", intBox("1E3")},
        {"tab", start, "\t500", "500", intBox("\t500")},
    };
    runCases(cases, mb::NumberFormat{u'.'});
    expectNormalStartWorks();
}

TEST_F(RobustWindow, FieldTexts)
{
    // "0." and 1048576 digits. It is put in with setText, not pasted, so it may exceed the paste
    // limit by two characters and still has to be read as a number.
    const QString megabyte = QStringLiteral("0.") + QString(1 << 20, u'3');
    // The only bad character is the last one, so the text must be read to its end to be refused,
    // and the x shows up in the tail that the box quotes.
    const QString megabyteBad = QString(1 << 20, u'7') + u'x';
    // Two rows need their neighbours to make sense. 1E4932 can be read as a bound, but the extent
    // from -1E4932 to 1E4932 is 2E4932 and overflows, while 1E4933 is already refused as text. The
    // last two rows fix the order of checks: with size -5 the resource box wins over the bad "x",
    // with size 5 the "x" is reported.
    const std::vector<Case> cases = {
        {"empty", mbtest::view("", "1", "1.6", "-1.6"), {}, {}, floatBox("")},
        {"blanks", mbtest::view("-2", "   ", "1.6", "-1.6"), {}, {}, floatBox("   ")},
        {"blanks around", mbtest::view(" -2 ", "  1", "1.6  ", "-1.6"), {}, {}, ok},
        {"tab", mbtest::view("-2", "1", "\t1.6", "-1.6"), {}, {}, floatBox("\t1.6")},
        {"thousands separator", mbtest::view("-2", "1,000.5", "1.6", "-1.6"), {}, {}, floatBox("1,000.5")},
        {"other separator", mbtest::view("-2,0", "1", "1.6", "-1.6"), {}, {}, floatBox("-2,0")},
        {"two separators", mbtest::view("-2", "1", "1.6.0", "-1.6"), {}, {}, floatBox("1.6.0")},
        {"1E4933", mbtest::view("-2", "1", "1.6", "1E4933"), {}, {}, floatBox("1E4933")},
        {"exponent digits left over", mbtest::view("1E-50000", "1", "1.6", "-1.6"), {}, {}, floatBox("1E-50000")},
        {"largest exponent read", mbtest::view("1E-4999", "1", "1.6", "-1.6"), {}, {}, ok},
        {"extent beyond the range", mbtest::view("-1E4932", "1E4932", "1.6", "-1.6"), {}, {}, overflow},
        {"first point overflows", mbtest::view("-1E4932", "1", "1.6", "-1.6"), {}, {}, overflow},
        // Denormal bounds next to points that escape at once: denormal arithmetic is slow.
        {"denormal x bounds", mbtest::view("1E-4940", "3E-4940", "3", "2"), {}, {}, ok},
        {"denormal export", mbtest::view("-1E-4940", "1E-4940", "3", "2"), "40", "30", ok},
        {"equal bounds", mbtest::view("0.25", "0.25", "0.5", "0.5"), {}, {}, ok},
        {"megabyte number", mbtest::view(megabyte.toUtf8().constData(), "1", "1.6", "-1.6"), {}, {}, ok},
        // The box quotes a long text shortened: its first 200 characters, "…", its last 20.
        {"megabyte bad text",
         mbtest::view("-2", "1", "1.6", megabyteBad.toUtf8().constData()),
         {},
         {},
         floatBox(QString(200, u'7') + u'…' + QString(19, u'7') + u'x')},
        {"bad text before a bad size", mbtest::view("-2", "x", "1.6", "-1.6"), "-5", "5", resources},
        {"bad text after a good size", mbtest::view("-2", "x", "1.6", "-1.6"), "5", "5", floatBox("x")},
    };
    runCases(cases, mb::NumberFormat{u'.'});
    expectNormalStartWorks();
}

TEST_F(RobustWindow, CommaLocaleTexts)
{
    // Set after SetUp has opened the window and before runCases, whose start view and reference
    // already use the comma.
    unit1().numberFormat = mb::NumberFormat{u','};
    // The point is refused here both as decimal and as thousands separator, the mirror image of
    // the rows for the point format. A lone "," counts as a number, and the reference render
    // decides which picture it must give.
    const std::vector<Case> cases = {
        {"comma", mbtest::view("-2,0", "1", "1,6", "-1,6"), {}, {}, ok},
        {"point", mbtest::view("-2.0", "1", "1,6", "-1,6"), {}, {}, floatBox("-2.0")},
        {"thousands separator", mbtest::view("-2", "1.000,5", "1,6", "-1,6"), {}, {}, floatBox("1.000,5")},
        {"lone separator", mbtest::view(",", "1", "1,6", "-1,6"), {}, {}, ok},
    };
    runCases(cases, mb::NumberFormat{u','});
    expectNormalStartWorks();
}

TEST_F(RobustWindow, MegabytePaste)
{
    // A megabyte pasted into a bound field with Ctrl+V: the field takes all of it, and "Start!"
    // shows the error box with the text shortened. The times are printed, not checked.
    startView = mbtest::view("-2", "1", "1.6", "-1.6");
    startTotal = reference(startView, 50, mb::NumberFormat{u'.'}, std::nullopt).total;
    // pasteLimit - 1 digits and the x make exactly pasteLimit characters, the longest text a paste
    // may leave in the field.
    const QString text = QString(mb::pasteLimit - 1, u'7') + u'x';
    QGuiApplication::clipboard()->setText(text);
    form->Edit5->setFocus();
    // The paste has to replace the old text; added to it, the result would be over the limit and
    // refused.
    form->Edit5->selectAll();
    QElapsedTimer clock;
    clock.start();
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QApplication::sendEvent(form->Edit5, &paste);
    // sendEvent returns after the key has been handled, so this is the time of the paste itself.
    // restart returns the time so far and begins the next measurement.
    const qint64 pasted = clock.restart();
    form->repaint();
    const qint64 painted = clock.restart();
    EXPECT_EQ(form->Edit5->text(), text);
    form->CheckBox1->setChecked(false);
    mbtest::errorBoxes.clear();
    form->Button1->click();
    const qint64 started = clock.restart();
    form->repaint();
    const qint64 repainted = clock.elapsed();
    std::printf("1 MB paste: %lld ms, repaint %lld ms, Start! to its error box %lld ms, repaint %lld ms\n",
                (long long)pasted, (long long)painted, (long long)started, (long long)repainted);
    // Comparing the whole list also checks that exactly one box appeared, so the paste itself
    // raised none after the list was cleared.
    EXPECT_EQ(mbtest::errorBoxes, QStringList{floatBox(QString(200, u'7') + u'…' + QString(19, u'7') + u'x')});
    form->Edit5->setText(QStringLiteral("-1.6"));
    expectNormalStartWorks();
}

TEST_F(RobustWindow, ErrorBoxWrapsALongQuotedText)
{
    // The real error box, for a long text without blanks: it stays within the screen and its
    // label is as wide as its text needs, so nothing is cut off.
    form->Edit5->setText(QString(100000, u'7') + u'x');
    // Without a presenter the real message box is shown, and errorBoxes collects nothing in this
    // test.
    mb::setErrorBoxPresenter(nullptr);
    // The zeros stand for "not seen": if no box is ever found, boxWidth stays 0 and the ASSERT
    // after the click stops the test.
    int boxWidth = 0, labelWidth = 0, textWidth = 0, screenWidth = 0;
    QString shown;
    QTimer answer;
    // The click below does not return while the modal box is open, so the box is measured and
    // closed from a timer that runs in the box's own event loop. The timer must therefore be
    // started before the click.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box may not be up at the first tick; the timer keeps running and looks again 10 ms
        // later.
        if (!box)
            return;
        answer.stop();
        // This is the object name Qt gives the text label inside a QMessageBox. If it is not
        // found, shown stays empty and the last comparison fails.
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (label) {
            labelWidth = label->width();
            textWidth = label->minimumSizeHint().width();
            shown = label->text();
        }
        boxWidth = box->frameGeometry().width();
        screenWidth = box->screen()->availableGeometry().width();
        // Closes the box, which lets the click return; the measurements have to be taken before
        // this.
        box->accept();
    });
    answer.start(10);
    form->Button1->click();
    ASSERT_GT(boxWidth, 0) << "the box showed";
    EXPECT_LT(boxWidth, screenWidth);
    EXPECT_LE(textWidth, labelWidth) << "the text fits its label";
    // Zero width spaces give a text without blanks places to wrap and are invisible, so they are
    // removed before comparing with the plain message.
    EXPECT_EQ(shown.remove(QChar(0x200B)), floatBox(QString(200, u'7') + u'…' + QString(19, u'7') + u'x'));
}

TEST_F(RobustWindow, PastesBeyondTheLimitRefusedWhole)
{
    // Ctrl+V into a field: what the field would hold afterwards decides, the selection being
    // replaced. Beyond the limit the paste is refused whole with the error box; nothing is cut.
    const qsizetype limit = mb::pasteLimit;
    // pasted is the clipboard's length, result the length the field must have afterwards. With
    // "12345" kept, limit - 5 more characters give exactly 1048576 and pass, while limit - 4 give
    // 1048577 and are refused.
    struct Row {
        const char *name;
        QString before;
        bool selectAll;
        qsizetype pasted;
        qsizetype result; // 0: refused
    } rows[] = {
        {"exactly the limit over a selection", QStringLiteral("-1.6"), true, limit, limit},
        {"the limit with the field's text", QStringLiteral("12345"), false, limit - 5, limit},
        {"one more with the field's text", QStringLiteral("12345"), false, limit - 4, 0},
        {"three megabytes", QStringLiteral("-1.6"), true, 3 * limit, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        form->Edit5->setText(row.before);
        form->Edit5->setFocus();
        // A selection is replaced and does not count towards the limit; otherwise the cursor goes
        // to the end and the old text counts in full.
        if (row.selectAll)
            form->Edit5->selectAll();
        else
            form->Edit5->end(false);
        QGuiApplication::clipboard()->setText(QString(row.pasted, u'7'));
        mbtest::errorBoxes.clear();
        QElapsedTimer clock;
        clock.start();
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QApplication::sendEvent(form->Edit5, &paste);
        if (row.result) {
            EXPECT_TRUE(mbtest::errorBoxes.empty());
            EXPECT_EQ(form->Edit5->text().size(), row.result);
        } else {
            // The message names the length the field would have had, not the length of the
            // clipboard: 5 + 1048572 = 1048577 for the third row, but just the pasted length where
            // the selection is replaced.
            EXPECT_EQ(mbtest::errorBoxes, QStringList{mb::errorBoxText(mb::pasteTooLongMessage(
                                              (row.selectAll ? 0 : row.before.size()) + row.pasted))});
            // Refused whole means the old text is still there, even when it was selected for
            // replacement.
            EXPECT_EQ(form->Edit5->text(), row.before);
            std::printf("%s refused in %lld ms\n", row.name, (long long)clock.elapsed());
        }
    }
    // The wording is pinned with literal numbers, so a changed limit fails here although the rows
    // above would follow it. 3145728 is 3 * 1048576, the length in the three megabyte row.
    EXPECT_EQ(mb::pasteTooLongMessage(3145728),
              QStringLiteral("Der eingefügte Text ist zu lang: das Feld hätte "
                             "3145728 Zeichen, es nimmt höchstens 1048576 Zeichen auf"));
}
