// Qt's own texts in the window are German, as the program's are: the file dialogs, the overwrite
// question, the error box, and the context menus of the fields and of the scroll bar. Each is opened
// as a user opens it and every text it shows is read; an English Qt text fails the test.

#include "FileDialog.h"
#include "Handler.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Qt's English texts of these dialogs and menus, after mnemonics, shortcuts and a trailing colon
// are taken off. A text equal to one of these is English.
const QStringList englishTexts = {"Look in",
                                  "File name",
                                  "Files of type",
                                  "Save",
                                  "Cancel",
                                  "Open",
                                  "Back",
                                  "Forward",
                                  "Parent Directory",
                                  "Create New Folder",
                                  "List View",
                                  "Detail View",
                                  "Size",
                                  "Date Modified",
                                  "Type",
                                  "Kind",
                                  "Undo",
                                  "Redo",
                                  "Cut",
                                  "Copy",
                                  "Paste",
                                  "Delete",
                                  "Select All",
                                  "Scroll here",
                                  "Left edge",
                                  "Right edge",
                                  "Page left",
                                  "Page right",
                                  "Scroll left",
                                  "Scroll right",
                                  "Top",
                                  "Bottom",
                                  "Yes",
                                  "No",
                                  "Save As",
                                  "Find Directory",
                                  "Rename",
                                  "Show hidden files",
                                  "New Folder",
                                  "Recent Places",
                                  "Computer",
                                  "All Files (*)"};
// English phrases that may stand inside a longer text (the overwrite question names the file).
const QStringList englishPhrases = {"already exists", "Do you want to replace", "Look in", "File name"};

QString bare(QString text)
{
    text = text.section(u'\t', 0, 0); // a menu entry's shortcut
    text.remove(u'&');
    text = text.trimmed();
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}

// The texts a user can see in a widget and everything in it: labels, buttons and their tooltips,
// editable and list entries, column headers, menu entries.
QStringList textsOf(QWidget *top)
{
    QStringList texts{top->windowTitle()};
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        if (!w->toolTip().isEmpty())
            texts << w->toolTip();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QAbstractItemModel *model = view->model();
            for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
                texts << model->headerData(c, Qt::Horizontal).toString();
        }
    }
    // Every action, also those of menus not open now (the file list's "Umbenennen", "Löschen" …).
    for (QAction *action : top->findChildren<QAction *>())
        texts << action->text() << action->toolTip();
    for (QAction *action : top->actions())
        texts << action->text() << action->toolTip();
    if (auto *box = qobject_cast<QMessageBox *>(top))
        texts << box->text() << box->informativeText();
    texts.removeAll(QString());
    return texts;
}

QStringList englishIn(const QStringList &texts)
{
    QStringList found;
    for (const QString &text : texts) {
        const QString b = bare(text);
        // A menu entry's shortcut, after the tab, names the keys in the language too ("Strg+C").
        if (englishTexts.contains(b) || text.section(u'\t', 1).contains(QLatin1String("Ctrl")))
            found << text;
        else
            for (const QString &phrase : englishPhrases)
                if (text.contains(phrase))
                    found << text;
    }
    return found;
}

// Runs `open`, which blocks in a modal dialog or menu; once it shows, `inspect` gets it and must
// close it. Fails when nothing modal came up.
void whileShown(const std::function<void()> &open, const std::function<void(QWidget *)> &inspect)
{
    bool seen = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown || !shown->isVisible())
            return;
        timer.stop();
        seen = true;
        const QPointer<QWidget> guard(shown);
        inspect(shown);
        if (guard && guard->isVisible())
            guard->close(); // a failed check must not leave the test waiting in the dialog
    });
    timer.start();
    open();
    timer.stop();
    EXPECT_TRUE(seen) << "no dialog or menu came up";
}

class GermanQtTexts : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow();
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path()); // the file dialogs start in the working folder
    }
    void TearDown() override
    {
        QDir::setCurrent(previousFolder);
        closeWindow();
    }

    void start()
    {
        form->Button3->click();
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }

    QString previousFolder = QDir::currentPath();
    QTemporaryDir dir;
};

TEST_F(GermanQtTexts, OpenDialog)
{
    QStringList texts;
    whileShown([&] { viewFiles->AnsichtOeffnen1->trigger(); },
               [&](QWidget *shown) {
                   ASSERT_TRUE(qobject_cast<QFileDialog *>(shown));
                   texts = textsOf(shown);
                   shown->close();
               });
    EXPECT_EQ(englishIn(texts), QStringList()) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Ansicht öffnen")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Dateiname:")) || texts.contains(QStringLiteral("Datei&name:")))
        << texts.join(u'|').toStdString();
    QStringList bareTexts;
    for (const QString &t : texts)
        bareTexts << bare(t);
    EXPECT_TRUE(bareTexts.contains(QStringLiteral("Umbenennen"))) << "the file list's menu is read too";
}

TEST_F(GermanQtTexts, SaveDialogAndOverwriteQuestion)
{
    start();
    QFile existing(dir.filePath(QStringLiteral("bild.png")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("alt");
    existing.close();

    QStringList dialogTexts, questionTexts;
    whileShown([&] { viewFiles->BildSpeichern1->trigger(); },
               [&](QWidget *shown) {
                   auto *dialog = qobject_cast<QFileDialog *>(shown);
                   ASSERT_TRUE(dialog);
                   dialogTexts = textsOf(dialog);
                   // Choosing the existing file asks whether to replace it; the answer is no.
                   // The name typed into the file name field, as a user types it (selectFile leaves a
                   // focused field alone).
                   auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                   ASSERT_TRUE(name);
                   name->setText(QStringLiteral("bild.png"));
                   whileShown([&] { static_cast<QDialog *>(dialog)->accept(); }, // as the Save button does
                              [&](QWidget *question) {
                                  ASSERT_TRUE(qobject_cast<QMessageBox *>(question));
                                  questionTexts = textsOf(question);
                                  static_cast<QMessageBox *>(question)->reject();
                              });
                   dialog->reject();
               });
    EXPECT_EQ(englishIn(dialogTexts), QStringList()) << dialogTexts.join(u'|').toStdString();
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("Bild speichern")));
    EXPECT_EQ(englishIn(questionTexts), QStringList()) << questionTexts.join(u'|').toStdString();
    EXPECT_TRUE(questionTexts.contains(QStringLiteral("&Ja")) || questionTexts.contains(QStringLiteral("Ja")))
        << questionTexts.join(u'|').toStdString();
    QFile kept(existing.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("alt")) << "the answer no keeps the file";
}

TEST_F(GermanQtTexts, ErrorBox)
{
    mb::setErrorBoxPresenter(nullptr); // the real box
    form->Button3->click();
    form->Edit3->setText(QStringLiteral("x"));
    QStringList texts;
    whileShown([&] { form->Button1->click(); },
               [&](QWidget *shown) {
                   auto *box = qobject_cast<QMessageBox *>(shown);
                   ASSERT_TRUE(box);
                   texts = textsOf(box);
                   box->accept();
               });
    EXPECT_EQ(englishIn(texts), QStringList()) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("'x' ist kein gültiger Gleitkommawert.")))
        << texts.join(u'|').toStdString();
}

// The fields' menu as a right click opens it.
TEST_F(GermanQtTexts, FieldContextMenus)
{
    for (QLineEdit *field : {form->Edit2, form->Edit3, form->Edit4, form->Edit5, form->Edit6, form->Edit7}) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->selectAll();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << "no context menu";
        const QStringList texts = textsOf(menu);
        menu->close();
        QApplication::processEvents();
        EXPECT_EQ(englishIn(texts), QStringList()) << texts.join(u'|').toStdString();
        QStringList bareTexts;
        for (const QString &t : texts)
            bareTexts << bare(t);
        EXPECT_TRUE(bareTexts.contains(QStringLiteral("Kopieren")) && bareTexts.contains(QStringLiteral("Einfügen")) &&
                    bareTexts.contains(QStringLiteral("Alles auswählen")))
            << texts.join(u'|').toStdString();
    }
}

TEST_F(GermanQtTexts, ScrollBarContextMenu)
{
    start(); // the scroll bar takes input once the first render has run
    QWidget *bar = form->ScrollBar1;
    QStringList texts;
    whileShown(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 5), bar->mapToGlobal(QPoint(20, 5)));
            QApplication::sendEvent(bar, &event);
        },
        [&](QWidget *shown) {
            auto *menu = qobject_cast<QMenu *>(shown);
            ASSERT_TRUE(menu);
            texts = textsOf(menu);
            menu->close();
        });
    EXPECT_EQ(englishIn(texts), QStringList()) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Hierher scrollen"))) << texts.join(u'|').toStdString();
}

// The "Hilfe" menu's boxes: their pages and Qt's button.
TEST_F(GermanQtTexts, HelpBoxes)
{
    QMenu *hilfe = nullptr;
    for (QAction *a : form->menuBar()->actions())
        if (a->text() == QStringLiteral("Hilfe"))
            hilfe = a->menu();
    ASSERT_TRUE(hilfe);
    ASSERT_EQ(hilfe->actions().size(), 2);
    for (QAction *entry : hilfe->actions()) {
        SCOPED_TRACE(entry->text().toStdString());
        QStringList texts;
        whileShown([&] { entry->trigger(); },
                   [&](QWidget *shown) {
                       auto *box = qobject_cast<QMessageBox *>(shown);
                       ASSERT_TRUE(box);
                       texts = textsOf(box);
                       box->accept();
                   });
        EXPECT_EQ(englishIn(texts), QStringList()) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(entry->text())) << "the box is titled as its entry";
    }
}

} // namespace
