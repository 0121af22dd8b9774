// The menu "Farbe" in the window: the shown picture re-coloured from what its render kept, without
// rendering again; gradient files that cannot be used refused with nothing changed; the colouring
// carried by saved pictures and taken back when one is opened.

#include "ColourMenu.h"
#include "ColourPanel.h"
#include "FileDialog.h"
#include "PngFile.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "ViewRecord.h"
#include "WindowFixture.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace {

class ColourWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow(mb::NumberFormat{u','});
        ASSERT_TRUE(dir.isValid());
        mb::setFileDialogPresenter([this](QWidget *, const mb::FileRequest &) { return answer; });
    }
    void TearDown() override
    {
        mb::setFileDialogPresenter({});
        closeWindow();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray picture() const { return mbtest::pictureDigest(form->Image1->picture().image()); }
    void expectNoErrorBox() const
    {
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }

    // Example 2 at limit 300 in the complex scheme: bands that smooth colouring removes.
    void renderExample()
    {
        form->Button4->click();
        form->N21->trigger();
        form->ScrollBar1->setPosition(300);
        form->Button1->click();
        expectNoErrorBox();
    }
    QAction *gradientEntry(const QString &name) const
    {
        for (QAction *a : colouring->gradients->actions())
            if (a->text() == name)
                return a;
        return nullptr;
    }
    void loadGradient(const QString &file)
    {
        answer = file;
        colouring->FarbverlaufLaden1->trigger();
    }
    void saveAs(const QString &file)
    {
        answer = file;
        viewFiles->BildSpeichern1->trigger();
    }
    QImage renderWithTool(const QStringList &args)
    {
        const QString out = path(QStringLiteral("tool-%1.png").arg(++toolRuns));
        QProcess p;
        p.start(QStringLiteral(MB_RENDER_TOOL), args + QStringList{QStringLiteral("--out"), out});
        EXPECT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    // A period-201 minibrot in the seahorse valley, 2.6e-16 wide, at limit 20100 in the complex
    // scheme: its surroundings count 1000 to 20000 steps and change by several from pixel to
    // pixel, which the linear transfer at density 1 turns into noise.
    static mb::BoundTexts minibrot(QChar separator)
    {
        mb::BoundTexts t{QStringLiteral("-0.7451581021202370032887"), QStringLiteral("-0.7451581021202367470589"),
                         QStringLiteral("0.1125751483761773542778"), QStringLiteral("0.112575148376177098048")};
        for (QString *text : {&t.xmin, &t.xmax, &t.ymax, &t.ymin})
            text->replace(u'.', separator);
        return t;
    }
    static constexpr int32_t minibrotLimit = 20100;
    void renderMinibrot()
    {
        form->Button4->click();
        setBoundFields(minibrot(u','));
        form->ScrollBar1->setPosition(minibrotLimit);
        form->Button1->click();
        expectNoErrorBox();
    }
    QStringList minibrotArgs() const
    {
        const mb::BoundTexts t = minibrot(u'.');
        return {QStringLiteral("--view"),
                t.xmin,
                t.xmax,
                t.ymax,
                t.ymin,
                QStringLiteral("--limit"),
                QString::number(minibrotLimit),
                QStringLiteral("--scheme"),
                QStringLiteral("complex"),
                QStringLiteral("--colouring"),
                QStringLiteral("smooth")};
    }
    mb::ColourPanel *openPanel()
    {
        colouring->FarbenEinstellen1->trigger();
        expectNoErrorBox();
        return colouring->panel();
    }

    QTemporaryDir dir;
    QString answer;
    int toolRuns = 0;
};

TEST_F(ColourWindow, BandsAtStartAndTheMenuEntries)
{
    EXPECT_TRUE(colouring->Stufen1->isChecked());
    EXPECT_FALSE(colouring->Glatt1->isChecked());
    EXPECT_TRUE(colouring->colouringText().isEmpty());
    EXPECT_EQ(colouring->Farbe1->title(), QStringLiteral("Farbe"));
    EXPECT_EQ(colouring->FarbverlaufLaden1->text(), QStringLiteral("Farbverlauf laden …"));
    ASSERT_NE(gradientEntry(mb::builtInGradientNames().front()), nullptr);
    EXPECT_TRUE(gradientEntry(mb::builtInGradientNames().front())->isChecked());
}

// "Dichte …" and "Versatz …" write their numbers with the fields' decimal separator, and take
// what is typed with it.
TEST_F(ColourWindow, NumberDialogsUseTheFieldsSeparator)
{
    struct Row {
        QChar separator;
        QAction *mb::ColourMenu::*entry;
        const char *shown, *typed;
        double mb::ColourSettings::*setting;
        double taken;
    } rows[] = {
        {u',', &mb::ColourMenu::Dichte1, "1,000000", "2,5", &mb::ColourSettings::density, 2.5},
        {u',', &mb::ColourMenu::Versatz1, "0,000000", "0,25", &mb::ColourSettings::offset, 0.25},
        {u'.', &mb::ColourMenu::Dichte1, "1.000000", "2.5", &mb::ColourSettings::density, 2.5},
        {u'.', &mb::ColourMenu::Versatz1, "0.000000", "0.25", &mb::ColourSettings::offset, 0.25},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.shown) + " " + row.typed);
        openWindow(mb::NumberFormat{row.separator});
        QString shown;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QInputDialog *>(w); dialog && dialog->isVisible()) {
                    answer.stop();
                    auto *box = dialog->findChild<QDoubleSpinBox *>();
                    ASSERT_TRUE(box);
                    shown = box->text();
                    auto *edit = box->findChild<QLineEdit *>();
                    ASSERT_TRUE(edit);
                    edit->setText(QString::fromUtf8(row.typed));
                    dialog->accept();
                }
        });
        answer.start(10);
        (colouring->*row.entry)->trigger();
        expectNoErrorBox();
        EXPECT_EQ(shown, QString::fromUtf8(row.shown));
        EXPECT_EQ(colouring->settings().*row.setting, row.taken);
    }
}

// "Glatt" re-colours the shown picture from the kept points: no render (the count readout and
// total stay), and the picture is the command line's smooth render of the same view. "Stufen"
// brings back the very picture the render drew.
TEST_F(ColourWindow, SmoothRecoloursWithoutRendering)
{
    renderExample();
    const QByteArray bands = picture();
    const QString readout = form->Label3->text();
    const int64_t total = unit1().render.insgesamt;

    int starts = 0;
    QObject::connect(form.get(), &TForm1::screenRenderStarting, [&] { ++starts; });
    QElapsedTimer clock;
    clock.start();
    colouring->Glatt1->trigger();
    const qint64 took = clock.nsecsElapsed();
    expectNoErrorBox();
    std::printf("re-colouring 500 x 500 in the window: %.1f ms\n", double(took) / 1e6);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(form->Label3->text(), readout);
    EXPECT_EQ(unit1().render.insgesamt, total);
    EXPECT_TRUE(colouring->Glatt1->isChecked());
    const QByteArray smooth = picture();
    EXPECT_NE(smooth, bands);

    const mb::BoundTexts t =
        mb::textsFor(mb::makeViewRecord(boundFields(), unit1().numberFormat, 300, mb::Scheme::Complex, 500, 500),
                     mb::NumberFormat{u'.'});
    const QImage tool =
        renderWithTool({QStringLiteral("--view"), t.xmin, t.xmax, t.ymax, t.ymin, QStringLiteral("--limit"),
                        QStringLiteral("300"), QStringLiteral("--scheme"), QStringLiteral("complex"),
                        QStringLiteral("--colouring"), QStringLiteral("smooth")});
    EXPECT_EQ(mbtest::pictureDigest(tool), smooth);

    // Another gradient and transfer re-colour again; a render in the colouring gives the same.
    const QString second = mb::builtInGradientNames().at(1);
    gradientEntry(second)->trigger();
    colouring->transfers->actions().at(2)->trigger();
    expectNoErrorBox();
    EXPECT_TRUE(gradientEntry(second)->isChecked());
    EXPECT_EQ(colouring->settings().transfer, mb::Transfer::Logarithmic);
    const QByteArray recoloured = picture();
    EXPECT_NE(recoloured, smooth);
    form->Button1->click();
    expectNoErrorBox();
    EXPECT_EQ(picture(), recoloured);
    EXPECT_EQ(unit1().render.insgesamt, total);

    colouring->Stufen1->trigger();
    EXPECT_EQ(picture(), bands);
    EXPECT_EQ(form->Label3->text(), readout);
}

// Gradient files that cannot be used: the German message names the file (and the line), and
// the colouring, the menu and the picture stay as they were.
TEST_F(ColourWindow, BadGradientFileChangesNothing)
{
    renderExample();
    colouring->Glatt1->trigger();
    const QByteArray before = picture();
    const QString text = colouring->colouringText();
    struct Case {
        const char *name;
        QByteArray content;
        const char *message;
    };
    const Case cases[] = {
        {"eine-stufe.txt", "mandelbrot-farbverlauf\n0 #ff0000\n", "eine-stufe.txt"},
        {"kaputt.ggr", "GIMP Gradient\nName: x\n1\n0 0.5 1 nan 0 0 1 1 1 1 1 0 0\n", "Zeile 4"},
        {"leer.map", "", "leer.map"},
        {"fehlt.ggr", {}, "fehlt.ggr"},
        // A named pipe no one writes to: refused at once, the window never waits for a writer.
        {"pipe.ggr", {}, "Das Ziel ist keine gewöhnliche Datei"},
    };
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("pipe.ggr"))).constData(), 0600), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        if (!c.content.isNull()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        mbtest::errorBoxes.clear();
        loadGradient(file);
        ASSERT_EQ(mbtest::errorBoxes.size(), 1);
        EXPECT_TRUE(mbtest::errorBoxes[0].contains(QString::fromUtf8(c.message)))
            << mbtest::errorBoxes[0].toStdString();
        EXPECT_EQ(picture(), before);
        EXPECT_EQ(colouring->colouringText(), text);
        EXPECT_TRUE(colouring->Glatt1->isChecked());
        EXPECT_TRUE(gradientEntry(mb::builtInGradientNames().front())->isChecked());
    }
}

// A picture saved in smooth colouring with a gradient from a file carries it: opened in a window
// that shows bands, the colouring comes back, and Start draws the saved picture; the command
// line's --from gives the same bytes.
TEST_F(ColourWindow, SavedSmoothPictureOpensWithItsColouring)
{
    renderExample();
    loadGradient(QStringLiteral(MB_TEST_DATA) + QStringLiteral("/colour/Abendrot.ggr"));
    expectNoErrorBox();
    EXPECT_TRUE(colouring->Glatt1->isChecked());
    const QByteArray shown = picture();
    const QString saved = path(QStringLiteral("glatt.png"));
    saveAs(saved);
    expectNoErrorBox();
    const mb::ViewRecord record = mb::readViewFromPng(saved);
    EXPECT_EQ(record.colouring, colouring->colouringText());
    EXPECT_TRUE(record.colouring.contains(QStringLiteral("gradient-text")));
    EXPECT_EQ(mbtest::pictureDigest(renderWithTool({QStringLiteral("--from"), saved})), shown);

    // A fresh window, in bands at the start view.
    openWindow(mb::NumberFormat{u','});
    form->Button1->click();
    ASSERT_TRUE(colouring->Stufen1->isChecked());
    answer = saved;
    viewFiles->AnsichtOeffnen1->trigger();
    expectNoErrorBox();
    EXPECT_TRUE(colouring->Glatt1->isChecked());
    EXPECT_EQ(colouring->colouringText(), record.colouring);
    form->Button1->click();
    expectNoErrorBox();
    EXPECT_EQ(picture(), shown);

    // A picture saved in bands opens in bands again.
    colouring->Stufen1->trigger();
    const QString bands = path(QStringLiteral("stufen.png"));
    saveAs(bands);
    EXPECT_TRUE(mb::readViewFromPng(bands).colouring.isEmpty());
    colouring->Glatt1->trigger();
    answer = bands;
    viewFiles->AnsichtOeffnen1->trigger();
    EXPECT_TRUE(colouring->Stufen1->isChecked());
}

// Smooth colours in the window take the density the picture's counts call for: the minibrot's,
// below 1, in a quarter octave, and the picture the command line draws at that density (the rows
// were drawn in the density of the picture before). The
// picture saved carries it as automatic and renders again the same. A density given in "Dichte …"
// stays through the next render; "Dichte automatisch" brings the picture's back.
TEST_F(ColourWindow, DensityFollowsTheCountsUntilOneIsGiven)
{
    EXPECT_TRUE(colouring->DichteAutomatisch1->isChecked());
    // Example 2 takes density 1; the minibrot drawn after it its own, once its counts are in.
    renderExample();
    colouring->Glatt1->trigger();
    EXPECT_EQ(colouring->settings().density, 1);
    renderMinibrot();
    const double d = colouring->settings().density;
    EXPECT_TRUE(colouring->settings().autoDensity);
    EXPECT_LT(d, 0.5);
    EXPECT_GE(d, 1.0 / 64);
    const double j = -4 * std::log2(d);
    EXPECT_NEAR(j, std::round(j), 1e-9);
    const QByteArray automatic = picture();
    EXPECT_EQ(mbtest::pictureDigest(
                  renderWithTool(minibrotArgs() << QStringLiteral("--density") << QString::number(d, 'g', 17))),
              automatic);
    const QString saved = path(QStringLiteral("auto.png"));
    saveAs(saved);
    EXPECT_TRUE(mb::readViewFromPng(saved).colouring.contains(QStringLiteral("\ndensity-auto=true")));
    EXPECT_EQ(mbtest::pictureDigest(renderWithTool({QStringLiteral("--from"), saved})), automatic);

    // The same view drawn again takes the same density.
    form->Button1->click();
    EXPECT_EQ(colouring->settings().density, d);
    EXPECT_EQ(picture(), automatic);

    // A density given is kept: a render does not replace it.
    QTimer typeDensity;
    QObject::connect(&typeDensity, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            typeDensity.stop();
            dialog->findChild<QDoubleSpinBox *>()->findChild<QLineEdit *>()->setText(QStringLiteral("2,5"));
            dialog->accept();
        }
    });
    typeDensity.start(10);
    colouring->Dichte1->trigger();
    expectNoErrorBox();
    EXPECT_FALSE(colouring->DichteAutomatisch1->isChecked());
    form->Button1->click();
    expectNoErrorBox();
    EXPECT_EQ(colouring->settings().density, 2.5);
    EXPECT_FALSE(colouring->settings().autoDensity);
    EXPECT_EQ(
        mbtest::pictureDigest(renderWithTool(minibrotArgs() << QStringLiteral("--density") << QStringLiteral("2.5"))),
        picture());
    EXPECT_FALSE(colouring->colouringText().contains(QStringLiteral("auto")));

    colouring->DichteAutomatisch1->trigger();
    EXPECT_TRUE(colouring->settings().autoDensity);
    EXPECT_EQ(colouring->settings().density, d);
    EXPECT_EQ(picture(), automatic);
}

// "Farben einstellen …" opens a panel beside the window, not a modal dialog. Its sliders re-colour
// the shown picture as they move, without a render: the offset, the density (then given, no more
// automatic), the transfer; "automatisch" takes the picture's density again. The menu shows what
// the panel chose, and the picture saved then is the command line's render of its colouring.
TEST_F(ColourWindow, PanelSlidersRecolourWithoutRendering)
{
    renderExample();
    const QString readout = form->Label3->text();
    int starts = 0;
    QObject::connect(form.get(), &TForm1::screenRenderStarting, [&] { ++starts; });
    mb::ColourPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Farben einstellen"));
    EXPECT_TRUE(panel->automatic->isChecked());
    const QByteArray bands = picture();

    // The first move chooses smooth colours, as every colour entry does.
    QTest::keyClick(panel->offset, Qt::Key_PageUp);
    EXPECT_TRUE(colouring->Glatt1->isChecked());
    EXPECT_EQ(colouring->settings().offset, 0.1);
    EXPECT_EQ(panel->offsetText->text(), QStringLiteral("0,1"));
    const QByteArray offset = picture();
    EXPECT_NE(offset, bands);

    QTest::keyClick(panel->density, Qt::Key_PageUp); // ten times the density
    EXPECT_FALSE(colouring->settings().autoDensity);
    EXPECT_FALSE(panel->automatic->isChecked());
    EXPECT_FALSE(colouring->DichteAutomatisch1->isChecked());
    EXPECT_DOUBLE_EQ(colouring->settings().density, 10);
    const QByteArray dense = picture();
    EXPECT_NE(dense, offset);

    QTest::keyClick(panel->transfer, Qt::Key_End);
    EXPECT_EQ(colouring->settings().transfer, mb::Transfer::Logarithmic);
    EXPECT_EQ(panel->transferText->text(), QStringLiteral("Logarithmisch"));
    EXPECT_TRUE(colouring->transfers->actions().at(2)->isChecked());
    EXPECT_NE(picture(), dense);

    panel->automatic->click();
    EXPECT_TRUE(colouring->settings().autoDensity);
    EXPECT_EQ(colouring->settings().density, 1); // example 2's own
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(form->Label3->text(), readout);
    expectNoErrorBox();

    const QString saved = path(QStringLiteral("panel.png"));
    saveAs(saved);
    EXPECT_EQ(mbtest::pictureDigest(renderWithTool({QStringLiteral("--from"), saved})), picture());

    // The menu's own dialogs are still there, and the panel follows them.
    colouring->transfers->actions().at(0)->trigger();
    EXPECT_EQ(panel->transfer->value(), 0);
    panel->closeButton->click();
    EXPECT_FALSE(panel->isVisible());
}

// Colour cycling: the offset moves on by itself and the picture changes with it, from the kept
// points, without a render; Esc in the window stops it, and so does closing the panel. Nothing
// moves after it stopped.
TEST_F(ColourWindow, ColourCyclingMovesOnAndStops)
{
    renderExample();
    colouring->Glatt1->trigger();
    int starts = 0;
    QObject::connect(form.get(), &TForm1::screenRenderStarting, [&] { ++starts; });
    mb::ColourPanel *panel = openPanel();
    ASSERT_TRUE(panel);

    auto seesChanges = [&](int wanted) {
        QList<QByteArray> seen{picture()};
        return QTest::qWaitFor(
            [&] {
                const QByteArray now = picture();
                if (now != seen.last())
                    seen << now;
                return seen.size() > wanted;
            },
            30000);
    };
    auto staysStill = [&] {
        const QByteArray before = picture();
        const double offset = colouring->settings().offset;
        QTest::qWait(10 * mb::ColourPanel::kCycleMilliseconds);
        return picture() == before && colouring->settings().offset == offset;
    };

    panel->cycling->click();
    EXPECT_TRUE(panel->isCycling());
    EXPECT_TRUE(seesChanges(3));
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isCycling());
    EXPECT_FALSE(panel->cycling->isChecked());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(staysStill());

    panel->cycling->click();
    EXPECT_TRUE(seesChanges(2));
    // Esc in the panel stops the cycling first; the panel stays open.
    QTest::keyClick(panel->offset, Qt::Key_Escape);
    EXPECT_FALSE(panel->isCycling());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(staysStill());

    // "Stufen" leaves nothing to cycle.
    panel->cycling->click();
    EXPECT_TRUE(seesChanges(2));
    colouring->Stufen1->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isCycling(); }, 30000));
    EXPECT_TRUE(colouring->Stufen1->isChecked());
    EXPECT_TRUE(staysStill());

    // Started in bands, the cycling chooses smooth colours.
    panel->cycling->click();
    EXPECT_TRUE(colouring->Glatt1->isChecked());
    EXPECT_TRUE(seesChanges(2));
    panel->closeButton->click();
    EXPECT_FALSE(panel->isCycling());
    EXPECT_TRUE(staysStill());
    EXPECT_EQ(starts, 0);
    expectNoErrorBox();

    // What cycling left is the picture of the colouring now chosen.
    const QString saved = path(QStringLiteral("cycled.png"));
    saveAs(saved);
    EXPECT_EQ(mbtest::pictureDigest(renderWithTool({QStringLiteral("--from"), saved})), picture());
}

// The big view follows the panel once its changes come to rest: it is drawn again in the new
// colours then, not at every step of the slider or of the cycling.
TEST_F(ColourWindow, BigViewFollowsThePanelAtRest)
{
    int drawn = 0;
    bigView->observe = [&](const char *event) { drawn += std::string(event) == "drawn"; };
    bigView->GrosseAnsicht1->trigger();
    bigView->window()->resize(160, 120);
    renderExample();
    colouring->Glatt1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn > 0 && bigView->image().size() == QSize(160, 120); }, 30000));
    QTest::qWait(500); // a resize's render, if one is due, comes and goes
    const QImage before = bigView->image();
    const int drawnBefore = drawn;

    mb::ColourPanel *panel = openPanel(); // changes no colour: nothing is drawn
    ASSERT_TRUE(panel);
    QTest::qWait(500);
    EXPECT_EQ(drawn, drawnBefore);
    panel->cycling->click();
    QTest::qWait(20 * mb::ColourPanel::kCycleMilliseconds);
    EXPECT_EQ(drawn, drawnBefore);
    QTest::keyClick(panel->offset, Qt::Key_Escape);
    ASSERT_FALSE(panel->isCycling());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn > drawnBefore; }, 30000));
    EXPECT_NE(bigView->image(), before);
    expectNoErrorBox();
}

} // namespace
