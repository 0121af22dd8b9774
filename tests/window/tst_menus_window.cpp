// The "Hilfe" menu and "Startansicht": where they sit, what the pages say, and that the start
// view only rewrites the four bound fields.

#include "TestSupport.h"
#include "Unit1.h"
#include "Version.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Drives the window's menu bar through its actions and checks the resulting texts and state. The
// fixture looks an action up by its visible titles, so a renamed entry comes back as null and
// stops the test that asked for it. Message pages are read while their modal box is open, by a
// timer queued before the trigger. The start view tests fill the fields with other texts first,
// then compare them with what a fresh window or the form itself gives.
QString entryText(const QAction *action)
{
    return action->text().section(u'\t', 0, 0);
}

class MenusWindow : public mbtest::WindowFixture {
protected:
    QMenu *topMenu(const QString &title)
    {
        // The whole title is compared, so a mnemonic "&" in it would prevent a match.
        for (QAction *a : form->menuBar()->actions())
            if (a->text() == title)
                return a->menu();
        return nullptr;
    }
    QAction *entry(const QString &menu, const QString &text)
    {
        QMenu *m = topMenu(menu);
        if (!m)
            return nullptr;
        // Compared without the part after a tab, so "A\tB" is found as "A".
        for (QAction *a : m->actions())
            if (entryText(a) == text)
                return a;
        return nullptr;
    }
    // The page the box shows when `action` is triggered; the box is closed again.
    QString pageOf(QAction *action, QString *title)
    {
        QString text;
        // Has to be queued before trigger(), which does not return while the modal box is open;
        // the box's own event loop runs the lambda. With no message box active the text stays
        // empty and the title untouched.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            *title = box->windowTitle();
            // Ends the box's event loop, so that trigger() returns; without it the test would hang
            // here.
            box->accept();
        });
        action->trigger();
        return text;
    }
};

TEST_F(MenusWindow, HilfeFollowsAnsicht)
{
    QStringList titles;
    for (QAction *a : form->menuBar()->actions())
        titles << a->text();
    const qsizetype ansicht = titles.indexOf(QStringLiteral("Ansicht"));
    // indexOf gives -1 for a missing title, and any "Hilfe" at 0 or later would then pass the next
    // check.
    ASSERT_GE(ansicht, 0) << titles.join(u'|').toStdString();
    // After "Ansicht" and the menus that come after it, and last, as "Hilfe" is in desktop programs.
    EXPECT_GT(titles.indexOf(QStringLiteral("Hilfe")), ansicht);
    EXPECT_EQ(titles.last(), QStringLiteral("Hilfe"));
    QStringList entries;
    for (QAction *a : topMenu(QStringLiteral("Hilfe"))->actions())
        entries << entryText(a);
    // Whole lists are compared, so order counts, and an extra entry or a separator fails too.
    EXPECT_EQ(entries, QStringList({QStringLiteral("Bedienung"), QStringLiteral("Über Mandelbrot-Mengen")}));
}

TEST_F(MenusWindow, Pages)
{
    struct Row {
        const char *entry;
        const char *title;
        QStringList mentions;
        QStringList absent; // what neither program is or links
    } rows[] = {
        {"Bedienung",
         "Bedienung",
         {"Esc", "Mausrad", "Doppelklick", "Ziehen", "F5", "Alt+Links", "Strg+S", "Strg+Pos1", "Poster speichern",
          "Beliebige Genauigkeit", "man mandelbrot-render", "mandelbrot-render --help"},
         {}},
        {"Über Mandelbrot-Mengen",
         "Über Mandelbrot-Mengen",
         {QString::fromLatin1(mb::programVersion), "MIT", "Qt", "libpng", "zlib", "CLI11", "MPFR", "GMP",
          "Beliebige Genauigkeit"},
         {"FLINT", "Arb", "jeder Wert"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry);
        QAction *action = entry(QStringLiteral("Hilfe"), QString::fromUtf8(row.entry));
        ASSERT_TRUE(action);
        QString title;
        const QString page = pageOf(action, &title);
        EXPECT_EQ(title, QString::fromUtf8(row.title));
        // Both rows have mentions, so an empty page fails here, though it would pass the check for
        // absent words.
        for (const QString &m : row.mentions)
            EXPECT_TRUE(page.contains(m)) << m.toStdString();
        for (const QString &m : row.absent)
            EXPECT_FALSE(page.contains(m)) << m.toStdString();
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
    }
}

// The fields go back to the very texts of a fresh window, for either decimal separator, while
// limit, scheme, size fields, picture and count stay as they were.
TEST_F(MenusWindow, StartansichtRestoresTheFieldsOnly)
{
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        SCOPED_TRACE(separator.toLatin1());
        openWindow(mb::NumberFormat{separator});
        // Taken before anything is clicked or typed, as the reference for this separator.
        const mb::BoundTexts fresh = boundFields();
        // A scheme and a finished run give the count and picture something to lose.
        form->Button3->click();
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        // "x" is no number and the separators are mixed: the entry has to replace the fields
        // whatever they hold.
        setBoundFields(mbtest::view("x", "0", "0.5", "-0,25"));
        form->Edit6->setText(QStringLiteral("640"));
        const QString count = form->Label3->text();
        const QImage picture = form->Image1->picture().image();
        const int32_t position = form->ScrollBar1->position();
        const bool colour = form->CheckBox1->isChecked();

        QAction *action = entry(QStringLiteral("Ansicht"), QStringLiteral("Startansicht"));
        ASSERT_TRUE(action);
        action->trigger();

        EXPECT_EQ(boundFields(), fresh);
        EXPECT_EQ(form->Edit6->text(), QStringLiteral("640"));
        EXPECT_EQ(form->Label3->text(), count);
        EXPECT_EQ(form->ScrollBar1->position(), position);
        EXPECT_EQ(form->CheckBox1->isChecked(), colour);
        EXPECT_TRUE(form->canStart());
        // QImage compares contents, so a redrawn but identical picture would pass.
        EXPECT_TRUE(form->Image1->picture().image() == picture) << "nothing is drawn until Start";
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
    }
}

// Strg+Pos1 wherever the focus is, a field's too.
TEST_F(MenusWindow, StartansichtByCtrlHome)
{
    // Keyboard focus and window shortcuts depend on the window being active.
    QApplication::setActiveWindow(form.get());
    for (QWidget *focus : std::initializer_list<QWidget *>{form->Button3, form->Edit2, form->Edit6}) {
        SCOPED_TRACE(focus->metaObject()->className());
        // Set anew on each pass, or the texts restored by the previous one would satisfy the
        // check.
        setBoundFields(mbtest::view("-1", "0", "0.5", "-0.5"));
        focus->setFocus();
        // With no focus widget the key goes to the window itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Home,
                        Qt::ControlModifier);
        EXPECT_EQ(boundFields(), TForm1::startBoundTexts());
    }
    // Pins one value literally, since the loop compares only with the form's own start texts; with
    // a comma as default separator it is "-2,0".
    EXPECT_EQ(boundFields().xmin, QStringLiteral("-2.0").replace(u'.', mb::NumberFormat{}.decimalSeparator));
}

} // namespace
