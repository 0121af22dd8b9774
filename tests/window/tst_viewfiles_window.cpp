// Views as files in the window: the picture saved with its view and opened again, views dropped,
// copied and pasted, and what is not a view refused with nothing changed.

#include "Clipboard.h"
#include "FileDialog.h"
#include "PngFile.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "ViewRecord.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What opening a view may change, and what a refused one must leave as it was.
struct Controls {
    QStringList fields;
    int position, min, max;
    bool startEnabled;
    QString iterationReadout;
    mb::Palette palette;
    std::size_t historySize, historyPlace;
    QByteArray picture;
    QString countReadout;

    bool operator==(const Controls &) const = default;
};

class ViewFiles : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow(mb::NumberFormat{u','});
        ASSERT_TRUE(dir.isValid());
        mb::setFileDialogPresenter([this](QWidget *, const mb::FileRequest &request) {
            requests << request.caption;
            return answer;
        });
    }
    void TearDown() override
    {
        mb::setFileDialogPresenter({});
        mb::setClipboardBlockedForTesting(false);
        closeWindow();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QStringList fields() const
    {
        return {form->Edit2->text(), form->Edit3->text(), form->Edit4->text(), form->Edit5->text()};
    }

    Controls controls() const
    {
        return {fields(),
                form->ScrollBar1->position(),
                form->ScrollBar1->model().min(),
                form->ScrollBar1->model().max(),
                form->Button1->isEnabled(),
                form->Label1->text(),
                *unit1().palette,
                exploring->viewHistory().size(),
                exploring->viewHistory().place(),
                mbtest::pictureDigest(form->Image1->picture().image()),
                form->Label3->text()};
    }

    void start()
    {
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }

    // A view off the start one in every respect: complex scheme, limit 300, texts written as a user
    // might type them (the record keeps them as they were).
    void renderOddView()
    {
        form->Button4->click();
        form->ScrollBar1->setPosition(300);
        setBoundFields(
            {QStringLiteral("-0,75"), QStringLiteral(" -0,7E0"), QStringLiteral("0,125"), QStringLiteral("+0,075")});
        start();
    }

    void saveAs(const QString &file)
    {
        answer = file;
        viewFiles->BildSpeichern1->trigger();
    }
    void openFile(const QString &file)
    {
        answer = file;
        viewFiles->AnsichtOeffnen1->trigger();
    }

    // Sends a drag of `file` onto `target` and drops it there; true when the drag was taken.
    bool drop(QWidget *target, const QString &file)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();
        return dropped.isAccepted();
    }

    QTemporaryDir dir;
    QString answer;
    QStringList requests;
};

// A PNG whose text chunks are the given keys and values (Qt writes them as tEXt/zTXt/iTXt).
void writeChunkPng(const QString &file, const QList<std::pair<QString, QString>> &chunks, QSize size = {500, 500})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (const auto &[key, value] : chunks)
        image.setText(key, value);
    ASSERT_TRUE(image.save(file, "PNG"));
}

QList<std::pair<QString, QString>> goodChunks()
{
    return {{QStringLiteral("Mandelbrot xmin"), QStringLiteral("-2")},
            {QStringLiteral("Mandelbrot xmax"), QStringLiteral("1")},
            {QStringLiteral("Mandelbrot ymax"), QStringLiteral("1.6")},
            {QStringLiteral("Mandelbrot ymin"), QStringLiteral("-1.6")},
            {QStringLiteral("Mandelbrot separator"), QStringLiteral(".")},
            {QStringLiteral("Mandelbrot limit"), QStringLiteral("50")},
            {QStringLiteral("Mandelbrot scheme"), QStringLiteral("simple")},
            {QStringLiteral("Mandelbrot size"), QStringLiteral("500x500")}};
}

QList<std::pair<QString, QString>> with(const QString &key, const QString &value)
{
    auto chunks = goodChunks();
    for (auto &[k, v] : chunks)
        if (k == key)
            v = value;
    return chunks;
}

TEST_F(ViewFiles, MenuEntriesAndGreyedOutBeforeTheFirstRender)
{
    const QList<QAction *> programm = form->Programm1->actions();
    ASSERT_GE(programm.size(), 3); // more entries may follow "Bild speichern …"
    EXPECT_EQ(programm[0], form->Beenden1);
    EXPECT_TRUE(programm[1]->isSeparator());
    EXPECT_EQ(programm[2], viewFiles->BildSpeichern1);
    EXPECT_EQ(viewFiles->BildSpeichern1->text(), QStringLiteral("Bild speichern …\tStrg+S"));
    EXPECT_EQ(viewFiles->AnsichtOeffnen1->text(), QStringLiteral("Ansicht öffnen …\tStrg+O"));
    EXPECT_EQ(viewFiles->AnsichtKopieren1->text(), QStringLiteral("Ansicht kopieren"));
    EXPECT_EQ(viewFiles->AnsichtEinfuegen1->text(), QStringLiteral("Ansicht einfügen"));
    EXPECT_TRUE(exploring->Ansicht1->actions().contains(viewFiles->AnsichtOeffnen1));

    EXPECT_FALSE(viewFiles->BildSpeichern1->isEnabled());
    EXPECT_FALSE(viewFiles->AnsichtKopieren1->isEnabled());
    EXPECT_TRUE(viewFiles->AnsichtOeffnen1->isEnabled());
    EXPECT_TRUE(viewFiles->AnsichtEinfuegen1->isEnabled());
    form->Button3->click();
    start();
    EXPECT_TRUE(viewFiles->BildSpeichern1->isEnabled());
    EXPECT_TRUE(viewFiles->AnsichtKopieren1->isEnabled());

    // A screen render that fails leaves a picture of no whole view: nothing to save until the next.
    form->Edit3->setText(QStringLiteral("x"));
    form->Button1->click();
    EXPECT_EQ(mbtest::errorBoxes.size(), 1);
    EXPECT_FALSE(viewFiles->BildSpeichern1->isEnabled());
    EXPECT_FALSE(viewFiles->AnsichtKopieren1->isEnabled());
    mbtest::errorBoxes.clear();
    form->Edit3->setText(QStringLiteral("1"));
    start();
    EXPECT_TRUE(viewFiles->BildSpeichern1->isEnabled());
}

// Saved in the window, opened again: the file carries the rendered view exactly (not what the
// fields were changed to afterwards), the pixels of the screen, and opening it fills the controls
// without rendering; Start then draws the very same picture.
TEST_F(ViewFiles, SaveAndOpenRoundTrip)
{
    renderOddView();
    const QImage shown = form->Image1->picture().image();
    const qint64 total = unit1().render.insgesamt;
    const Controls rendered = controls();
    setBoundFields({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});

    saveAs(path(QStringLiteral("bild.png")));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(requests, QStringList{QStringLiteral("Bild speichern")});

    const mb::ViewRecord record = mb::readViewFromPng(path(QStringLiteral("bild.png")));
    EXPECT_EQ(record.texts.xmin, QStringLiteral("-0,75"));
    EXPECT_EQ(record.texts.xmax, QStringLiteral(" -0,7E0"));
    EXPECT_EQ(record.texts.ymax, QStringLiteral("0,125"));
    EXPECT_EQ(record.texts.ymin, QStringLiteral("+0,075"));
    EXPECT_EQ(record.separator, u',');
    EXPECT_EQ(record.limit, 300);
    EXPECT_EQ(record.scheme, mb::Scheme::Complex);
    EXPECT_EQ(record.width, 500u);
    EXPECT_EQ(record.height, 500u);
    EXPECT_EQ(record.steps, std::optional<int64_t>(total));
    EXPECT_FALSE(record.version.isEmpty());
    QImage saved(path(QStringLiteral("bild.png")));
    EXPECT_EQ(mbtest::pictureDigest(saved.convertToFormat(QImage::Format_RGB32)), mbtest::pictureDigest(shown));

    // Somewhere else entirely, then back by opening the file.
    form->Button3->click();
    form->N31->trigger();
    const Controls before = controls();
    openFile(path(QStringLiteral("bild.png")));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    Controls opened = controls();
    EXPECT_EQ(opened.fields, rendered.fields);
    EXPECT_EQ(opened.position, 300);
    EXPECT_EQ(opened.max, rendered.max);
    EXPECT_EQ(opened.iterationReadout, QStringLiteral("300"));
    EXPECT_TRUE(opened.palette == rendered.palette);
    // Nothing was drawn: picture, count readout and history as before the opening.
    EXPECT_EQ(opened.picture, before.picture);
    EXPECT_EQ(opened.countReadout, before.countReadout);
    EXPECT_EQ(opened.historySize, before.historySize);

    start();
    EXPECT_EQ(mbtest::pictureDigest(form->Image1->picture().image()), mbtest::pictureDigest(shown));
    EXPECT_EQ(unit1().render.insgesamt, total);
}

// Lets the event loop run for `milliseconds`, timers included.
void settle(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A wheel notch waits a moment for more before it renders. A dialog opened in that moment drops
// the wait: the view opened through it fills the controls, and nothing is drawn until Start, also
// when the dialog stays open past the wait; the same for an error box.
TEST_F(ViewFiles, WheelNotchBeforeADialogDrawsNothing)
{
    renderOddView();
    saveAs(path(QStringLiteral("bild.png")));
    const QStringList saved = fields();
    form->Button3->click();
    form->N31->trigger();
    start();
    const auto notch = [&] {
        const QPoint at(250, 250);
        QWheelEvent e(at, form->Image1->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Image1, &e);
    };
    const Controls before = controls();
    notch();
    ASSERT_NE(fields(), before.fields);
    mb::setFileDialogPresenter([this](QWidget *, const mb::FileRequest &) {
        settle(600); // longer than the wheel waits
        return path(QStringLiteral("bild.png"));
    });
    viewFiles->AnsichtOeffnen1->trigger();
    settle(600);
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const Controls opened = controls();
    EXPECT_EQ(opened.fields, saved);
    EXPECT_EQ(opened.position, 300);
    EXPECT_EQ(opened.picture, before.picture);
    EXPECT_EQ(opened.countReadout, before.countReadout);
    EXPECT_EQ(opened.historySize, before.historySize);

    // A notch, then a paste that fails: the error box drops the wait as well.
    start();
    const Controls drawn = controls();
    notch();
    const QStringList turned = fields();
    QGuiApplication::clipboard()->setText(QStringLiteral("Hallo Welt"));
    viewFiles->AnsichtEinfuegen1->trigger();
    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    mbtest::errorBoxes.clear();
    settle(600);
    EXPECT_EQ(fields(), turned);
    EXPECT_EQ(controls().picture, drawn.picture);
    EXPECT_EQ(controls().historySize, drawn.historySize);
}

// A view saved under one decimal separator opens under another: the fields get the window's.
TEST_F(ViewFiles, OpensWithTheWindowsDecimalSeparator)
{
    renderOddView();
    saveAs(path(QStringLiteral("komma.png")));
    const QImage shown = form->Image1->picture().image();
    openWindow(mb::NumberFormat{u'.'});
    openFile(path(QStringLiteral("komma.png")));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(fields(), (QStringList{QStringLiteral("-0.75"), QStringLiteral(" -0.7E0"), QStringLiteral("0.125"),
                                     QStringLiteral("+0.075")}));
    EXPECT_TRUE(form->Button1->isEnabled());
    start();
    EXPECT_EQ(mbtest::pictureDigest(form->Image1->picture().image()), mbtest::pictureDigest(shown));
}

// The fields must read the very values of the view. Under a separator that is also a letter of
// the exponent, "1E5" would read as 1.5: refused rather than opened as another view.
TEST_F(ViewFiles, RefusesAViewTheWindowsSeparatorWouldChange)
{
    openWindow(mb::NumberFormat{u'E'});
    QGuiApplication::clipboard()->setText(
        QStringLiteral("mandelbrot-ansicht:xmin=1E5&xmax=2E5&ymax=1&ymin=0&sep=.&limit=50&scheme=simple"));
    const QStringList before = fields();
    viewFiles->AnsichtEinfuegen1->trigger();
    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    EXPECT_TRUE(mbtest::errorBoxes[0].contains(QStringLiteral("Dezimaltrennzeichen 'E'")))
        << mbtest::errorBoxes[0].toStdString();
    EXPECT_EQ(fields(), before);
    EXPECT_FALSE(form->Button1->isEnabled());
}

TEST_F(ViewFiles, CancelledDialogsAndAFailedSave)
{
    form->Button3->click();
    start();
    const Controls before = controls();
    saveAs(QString());
    openFile(QString());
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
    EXPECT_TRUE(controls() == before);

    saveAs(path(QStringLiteral("kein/Ordner/bild.png")));
    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    EXPECT_TRUE(mbtest::errorBoxes[0].contains(QStringLiteral("kann nicht geschrieben werden")))
        << mbtest::errorBoxes[0].toStdString();
    EXPECT_TRUE(controls() == before);
}

// "Ansicht kopieren" of a view typed with decimal commas, an exponent and signs, rendered by
// mandelbrot-render --view TEXT: the window's picture and total, and a PNG that carries the view's
// texts as the window read them.
TEST_F(ViewFiles, CopiedViewRendersOnTheCommandLine)
{
    renderOddView();
    const QImage shown = form->Image1->picture().image();
    const qint64 total = unit1().render.insgesamt;
    viewFiles->AnsichtKopieren1->trigger();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const QString text = QGuiApplication::clipboard()->text();
    const QString out = path(QStringLiteral("kopiert.png"));
    QProcess p;
    p.start(QStringLiteral(MB_RENDER_TOOL), {QStringLiteral("--view"), text, QStringLiteral("--out"), out});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("steps %1\n").arg(total));
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
    EXPECT_EQ(mbtest::pictureDigest(QImage(out).convertToFormat(QImage::Format_RGB32)), mbtest::pictureDigest(shown));
    const mb::ViewRecord record = mb::readViewFromPng(out);
    EXPECT_TRUE(record.sameView(mb::parseViewText(text)));
    EXPECT_EQ(record.texts.xmax, QStringLiteral(" -0,7E0"));
}

// Copy, change everything, paste: fields, scheme and limit are back. The text on the clipboard is
// the one-line form of the rendered view.
TEST_F(ViewFiles, CopyThenPasteRestores)
{
    renderOddView();
    const Controls rendered = controls();
    viewFiles->AnsichtKopieren1->trigger();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("mandelbrot-ansicht:"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u'\n'));
    const mb::ViewRecord record = mb::parseViewText(text);
    EXPECT_EQ(record.texts.xmax, QStringLiteral(" -0,7E0"));
    EXPECT_EQ(record.limit, 300);
    EXPECT_EQ(record.scheme, mb::Scheme::Complex);
    EXPECT_EQ(record.steps, std::optional<int64_t>(unit1().render.insgesamt));

    form->Button12->click();
    form->ScrollBar1->setPosition(7);
    setBoundFields({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")});
    viewFiles->AnsichtEinfuegen1->trigger();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const Controls pasted = controls();
    EXPECT_EQ(pasted.fields, rendered.fields);
    EXPECT_EQ(pasted.position, 300);
    EXPECT_EQ(pasted.max, rendered.max);
    EXPECT_TRUE(pasted.palette == rendered.palette);
    EXPECT_EQ(pasted.historySize, rendered.historySize);

    // Copying is refused as a clipboard hand-over is when another program holds the clipboard.
    mb::setClipboardBlockedForTesting(true);
    viewFiles->AnsichtKopieren1->trigger();
    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    EXPECT_EQ(mbtest::errorBoxes[0], QStringLiteral("Zwischenablage kann nicht geöffnet werden."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

// A PNG dropped on the window, or on one of its fields, opens its view; text dropped on a field
// is still the field's.
TEST_F(ViewFiles, DroppedPictureOpensItsView)
{
    renderOddView();
    saveAs(path(QStringLiteral("gezogen.png")));
    const QStringList rendered = fields();
    form->Button3->click();
    form->N11->trigger();
    ASSERT_NE(fields(), rendered);

    EXPECT_TRUE(drop(form->Image1, path(QStringLiteral("gezogen.png"))));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(fields(), rendered);
    EXPECT_EQ(form->ScrollBar1->position(), 300);

    form->N11->trigger();
    EXPECT_TRUE(drop(form->Edit2, path(QStringLiteral("gezogen.png"))));
    EXPECT_EQ(fields(), rendered);

    // Plain text is no file: the window leaves it to the field.
    QMimeData text;
    text.setText(QStringLiteral("0,5"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// What is not a view is refused with a German message naming the fault, and nothing changes:
// fields, scheme, limit, history, picture.
TEST_F(ViewFiles, MalformedViewsRefusedWithNothingChanged)
{
    struct Case {
        const char *name;
        enum { Open, Drop, Paste } how;
        std::function<void(const QString &file)> make; // writes the file, or fills the clipboard
        const char *message;                           // a part of the error box's text
    };
    auto textFile = [](const char *content) {
        return [content](const QString &file) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
    };
    auto chunks = [](QList<std::pair<QString, QString>> c, QSize size = {500, 500}) {
        return [c, size](const QString &file) { writeChunkPng(file, c, size); };
    };
    // A named pipe would hold the reading thread until someone writes into it.
    auto fifo = [](const QString &file) { ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0600), 0); };
    auto clipboard = [](const QString &text) {
        return [text](const QString &) { QGuiApplication::clipboard()->setText(text); };
    };
    const QString limitKey = QStringLiteral("Mandelbrot limit");
    // -2 written with 3000002 characters: a valid bound, three times what a field takes.
    const QString hugeBound = QStringLiteral("xmin=-2.") + QString(2999999, u'0');
    const QString goodText = QStringLiteral(
        "mandelbrot-ansicht:xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&sep=.&limit=50&scheme=simple&size=500x500");
    const Case cases[] = {
        {"not a PNG", Case::Open, textFile("Das ist kein Bild.\n"), "bild.png"},
        {"empty file", Case::Open, textFile(""), "bild.png"},
        {"missing file", Case::Open, [](const QString &) {}, "bild.png"},
        {"PNG without the chunks", Case::Open, chunks({}), "enthält keine Ansicht"},
        {"PNG with other chunks only", Case::Open, chunks({{QStringLiteral("Title"), QStringLiteral("Urlaub")}}),
         "enthält keine Ansicht"},
        {"bad bound text", Case::Open, chunks(with(QStringLiteral("Mandelbrot ymax"), QStringLiteral("1,6"))),
         "Mandelbrot ymax"},
        {"bound text missing", Case::Open,
         chunks({goodChunks()[0], goodChunks()[1], goodChunks()[2], goodChunks()[4], goodChunks()[5], goodChunks()[6]}),
         "Mandelbrot ymin"},
        // simple reaches 500 only; complex would take it.
        {"limit too high for the scheme", Case::Open, chunks(with(limitKey, QStringLiteral("501"))), "2 und 500"},
        {"limit below 2", Case::Open, chunks(with(limitKey, QStringLiteral("1"))), "2 und 500"},
        {"limit no number", Case::Open, chunks(with(limitKey, QStringLiteral("fünfzig"))), "Mandelbrot limit"},
        {"unknown scheme", Case::Open, chunks(with(QStringLiteral("Mandelbrot scheme"), QStringLiteral("rainbow"))),
         "Mandelbrot scheme"},
        {"size other than the picture's", Case::Open, chunks(goodChunks(), {40, 30}), "40 x 30"},
        {"dropped: not a PNG", Case::Drop, textFile("GIF89a"), "bild.png"},
        {"dropped: bad limit", Case::Drop, chunks(with(limitKey, QStringLiteral("501"))), "2 und 500"},
        {"a named pipe", Case::Open, fifo, "kann nicht gelesen werden: Das Ziel ist keine gewöhnliche Datei"},
        {"dropped: a named pipe", Case::Drop, fifo, "kann nicht gelesen werden: Das Ziel ist keine gewöhnliche Datei"},
        {"pasted: garbage", Case::Paste, clipboard(QStringLiteral("Hallo Welt")), "keine Ansicht"},
        {"pasted: nothing", Case::Paste, clipboard(QString()), "keinen Text"},
        {"pasted: bad bound text", Case::Paste,
         clipboard(QString(goodText).replace(QStringLiteral("ymax=1.6"), QStringLiteral("ymax=1.6.0"))), "ymax"},
        {"pasted: unknown scheme", Case::Paste,
         clipboard(QString(goodText).replace(QStringLiteral("simple"), QStringLiteral("bunt"))), "scheme"},
        {"pasted: limit too high", Case::Paste,
         clipboard(QString(goodText).replace(QStringLiteral("limit=50"), QStringLiteral("limit=501"))), "2 und 500"},
        {"pasted: unknown key", Case::Paste, clipboard(goodText + QStringLiteral("&farbe=rot")), "farbe"},
        // A bound longer than a field takes is refused as a paste into the field is.
        {"pasted: an x min of 3000002 characters", Case::Paste,
         clipboard(QString(goodText).replace(QStringLiteral("xmin=-2"), hugeBound)), "zu lang"},
        {"opened: an x min of 3000002 characters", Case::Open,
         chunks(with(QStringLiteral("Mandelbrot xmin"), hugeBound.mid(5))), "zu lang"},
        {"dropped: an x min of 3000002 characters", Case::Drop,
         chunks(with(QStringLiteral("Mandelbrot xmin"), hugeBound.mid(5))), "zu lang"},
    };

    renderOddView();
    viewFiles->AnsichtKopieren1->trigger();
    setBoundFields({QStringLiteral("0,5"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0,5")});
    const Controls before = controls();
    const std::optional<mb::ViewRecord> shown = viewFiles->shownView();
    ASSERT_TRUE(shown);
    alarm(120); // a read that blocks ends the test program instead of hanging the suite
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("bild.png"));
        QFile::remove(file);
        c.make(file);
        mbtest::errorBoxes.clear();
        switch (c.how) {
        case Case::Open:
            openFile(file);
            break;
        case Case::Drop:
            EXPECT_TRUE(drop(form.get(), file));
            break;
        case Case::Paste:
            viewFiles->AnsichtEinfuegen1->trigger();
            break;
        }
        ASSERT_EQ(mbtest::errorBoxes.size(), 1);
        EXPECT_TRUE(mbtest::errorBoxes[0].contains(QString::fromUtf8(c.message)))
            << mbtest::errorBoxes[0].toStdString();
        if (qEnvironmentVariableIsSet("MB_SHOW_MESSAGES"))
            std::printf("%s: %s\n", c.name, qPrintable(mbtest::errorBoxes[0]));
        EXPECT_TRUE(controls() == before);
        EXPECT_TRUE(viewFiles->shownView() == shown);
    }
    alarm(0);
}

// The command-line renderer takes the view of a picture saved in the window. With --from it reads
// the file itself; the record's own texts, limit and scheme given as options must draw the same
// picture with the same total in any case.
TEST_F(ViewFiles, CommandLineRendersTheSavedView)
{
    // The start view at limit 50 keeps the poster quick; the texts as a user might write them.
    form->Button3->click();
    setBoundFields({QStringLiteral("-2,0"), QStringLiteral(" 1"), QStringLiteral("1,6E0"), QStringLiteral("-1,60")});
    start();
    const QString saved = path(QStringLiteral("fenster.png"));
    saveAs(saved);
    const mb::ViewRecord record = mb::readViewFromPng(saved);
    const QImage shown = form->Image1->picture().image();

    auto run = [](const QStringList &args, QString *out) {
        QProcess p;
        p.start(QStringLiteral(MB_RENDER_TOOL), args);
        EXPECT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        *out = QString::fromUtf8(p.readAllStandardOutput());
    };
    const mb::BoundTexts t = mb::textsFor(record, mb::NumberFormat{u'.'});
    QString printed;
    const QString byOptions = path(QStringLiteral("optionen.png"));
    run({QStringLiteral("--view"), t.xmin, t.xmax, t.ymax, t.ymin, QStringLiteral("--limit"),
         QString::number(record.limit), QStringLiteral("--scheme"), mb::schemeName(record.scheme),
         QStringLiteral("--out"), byOptions},
        &printed);
    EXPECT_TRUE(printed.contains(QStringLiteral("steps %1").arg(*record.steps))) << printed.toStdString();
    EXPECT_EQ(mbtest::pictureDigest(QImage(byOptions).convertToFormat(QImage::Format_RGB32)),
              mbtest::pictureDigest(shown));

    // The saved file is clean for pngcheck, where it is installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("pngcheck")).isEmpty()) {
        QProcess check;
        check.start(QStringLiteral("pngcheck"), {QStringLiteral("-q"), saved});
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }

    QString help;
    run({QStringLiteral("--help")}, &help);
    ASSERT_TRUE(help.contains(QStringLiteral("--from"))) << help.toStdString();
    const QString byFrom = path(QStringLiteral("from.png"));
    run({QStringLiteral("--from"), saved, QStringLiteral("--out"), byFrom}, &printed);
    EXPECT_EQ(mbtest::pictureDigest(QImage(byFrom).convertToFormat(QImage::Format_RGB32)),
              mbtest::pictureDigest(shown));
    EXPECT_TRUE(mb::readViewFromPng(byFrom) == record);
    const QString poster = path(QStringLiteral("poster.png"));
    run({QStringLiteral("--from"), saved, QStringLiteral("--size"), QStringLiteral("4000"), QStringLiteral("4000"),
         QStringLiteral("--out"), poster},
        &printed);
    const mb::ViewRecord big = mb::readViewFromPng(poster);
    EXPECT_TRUE(big.sameView(record));
    EXPECT_EQ(big.width, 4000u);
    EXPECT_EQ(big.height, 4000u);
    // The same total as the view given by options at that size.
    ASSERT_TRUE(big.steps);
    run({QStringLiteral("--view"), t.xmin, t.xmax, t.ymax, t.ymin, QStringLiteral("--limit"),
         QString::number(record.limit), QStringLiteral("--scheme"), mb::schemeName(record.scheme),
         QStringLiteral("--size"), QStringLiteral("4000"), QStringLiteral("4000")},
        &printed);
    EXPECT_EQ(printed.trimmed(), QStringLiteral("steps %1").arg(*big.steps));
}

} // namespace
