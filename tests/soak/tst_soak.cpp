// The window under a long seeded random run of mixed actions, and the largest export through the
// window and the command line. Every completed render is checked against the plain one-thread
// render of the same view; an error box may appear only for a text that must give one; the
// resident memory at the end must stay near where it levelled off after the warm-up.

#include "Unit1.h"

#include "Clipboard.h"
#include "Handler.h"
#include "ReferenceRender.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// The fallback also stands in for a set but unusable value: toLong() reports failure for an unset,
// empty or partly numeric text such as "12abc". A negative number is passed through.
long envNumber(const char *name, long fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const long n = value.toLong(&ok);
    return ok ? n : fallback;
}

// Resident memory in MiB, after giving freed heap pages back so that only what is held counts.
double residentMiB()
{
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        // The second number in statm is the resident size in pages; the first is read only to get
        // past it. If the file cannot be opened or parsed, the result is 0 MiB.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // With 4096-byte pages, for example, 25600 resident pages give 100 MiB.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class Soak : public mbtest::WindowFixture {
protected:
    mb::BoundTexts fields() const { return boundFields(); }
};

// The text is quoted exactly as typed, blanks and tabs included, because the caller compares the
// whole message. Even an empty text gives a non-empty message, which the check after the switch
// relies on.
QString floatBox(const QString &text)
{
    return u'\'' + text + QStringLiteral("' ist kein gültiger Gleitkommawert.");
}
QString intBox(const QString &text)
{
    return u'\'' + text + QStringLiteral("' ist kein gültiger Integerwert.");
}

} // namespace

TEST_F(Soak, RandomActions)
{
    const long actions = envNumber("MB_SOAK_ACTIONS", 3000);
    const unsigned seed = unsigned(envNumber("MB_SOAK_SEED", 20241215));
    std::mt19937 random(seed);
    // Gives 0 to n-1, so n must be positive. A plain remainder is used because the standard fixes
    // the output of mt19937 but not that of its distributions; the printed seed is thus enough to
    // repeat a run.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::printf("soak: %ld actions, seed %u\n", actions, seed);

    // Each entry must be one the window refuses as a bound, since the bad-bound action expects a
    // box whichever is picked.
    const char *badBounds[] = {"", "   ", "\t1", "1,5", "1.000,5", "1.5.0", "1E4933", "1E5000", "--1", "0x10"};
    const char *badSizes[] = {"", " ", "1.5", "20 ", "abc", "2147483648", "1E2"};
    QLineEdit *const bounds[] = {form->Edit2, form->Edit3, form->Edit4, form->Edit5};

    long starts = 0, exports = 0, boxes = 0;
    double warm = 0;
    // A fifth of the run, 600 of the default 3000 actions. Below 5 actions this is 0, and memory
    // is measured before the first action.
    const long warmUp = actions / 5;
    for (long n = 0; n < actions; ++n) {
        if (n == warmUp) {
            warm = residentMiB();
            std::printf("soak: resident after %ld warm-up actions: %.1f MiB\n", warmUp, warm);
        }
        SCOPED_TRACE(testing::Message() << "action " << n);
        // The checks after the switch count boxes, so only those of the current action may be in
        // the list.
        mbtest::errorBoxes.clear();
        // The first action always sets a scheme and a limit, without drawing a number for the
        // choice. After that, 4 of the 14 values lead to Start, 3 to navigation and 2 to a bad
        // bound.
        const int action = n == 0 ? 0 : pick(14);
        QString expectedBox;
        switch (action) {
        case 0: { // a scheme, then a small limit
            QPushButton *schemes[] = {form->Button3, form->Button4, form->Button12};
            schemes[pick(3)]->click();
            // pick(59) gives 0 to 58, so the limit lies between 2 and 60.
            form->ScrollBar1->setPosition(2 + pick(59));
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: { // Start, with a small export now and then
            const bool exporting = pick(3) == 0;
            const QSize size(1 + pick(48), 1 + pick(48));
            form->CheckBox1->setChecked(exporting);
            form->Edit6->setText(QString::number(size.width()));
            form->Edit7->setText(QString::number(size.height()));
            // A picture left by an earlier action must not pass for the one this export puts
            // there.
            QGuiApplication::clipboard()->clear();
            // Taken before the click, so that the reference render works from the same texts,
            // limit, format and palette as Start. The palette is a bare pointer that unit1() goes
            // on owning.
            const mb::RenderInput input{fields(), form->ScrollBar1->position(), unit1().numberFormat,
                                        unit1().palette.get()};
            form->Button1->click();
            ASSERT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.front().toStdString();
            ++starts;
            mb::RenderState state;
            mb::TBitmap screen;
            screen.setWidth(500);
            screen.setHeight(500);
            mb::referenceRenderView(state, screen, input, true);
            // Both the shown total and the stored one are compared here, before state is handed to
            // the second reference render.
            ASSERT_EQ(form->Label3->text(), QString::number(state.insgesamt));
            ASSERT_EQ(unit1().render.insgesamt, state.insgesamt);
            if (exporting) {
                ++exports;
                mb::TBitmap picture;
                picture.setWidth(size.width());
                picture.setHeight(size.height());
                mb::referenceRenderView(state, picture, input, false);
                ASSERT_EQ(mbtest::pictureDigest(QGuiApplication::clipboard()->image()),
                          mbtest::pictureDigest(picture.image()));
            }
            break;
        }
        case 5:
        case 6:
        case 7: { // navigation, once Start has enabled it
            QPushButton *buttons[] = {form->Button5, form->Button6, form->Button7,
                                      form->Button8, form->Button9, form->Button10};
            // click() does nothing on a disabled button, so a pick before the first Start passes
            // without a box.
            buttons[pick(6)]->click();
            break;
        }
        case 8: { // an example view, then a small limit again
            QAction *views[] = {form->N11, form->N21, form->N31};
            views[pick(3)]->trigger();
            form->ScrollBar1->setPosition(2 + pick(59));
            break;
        }
        case 9: { // screenshot of the client area
            form->Button11->click();
            ASSERT_EQ(QGuiApplication::clipboard()->image().size(), form->clientArea()->size());
            break;
        }
        case 10:
        case 11: { // a bad bound text: the box quotes it, then the text is mended
            QLineEdit *field = bounds[pick(4)];
            const QString good = field->text();
            const QString bad = QString::fromUtf8(badBounds[pick(int(std::size(badBounds)))]);
            field->setText(bad);
            form->CheckBox1->setChecked(pick(2) == 0);
            form->Button1->click();
            expectedBox = floatBox(bad);
            // Restored after the click; otherwise a later Start would meet the bad text and fail
            // on an unexpected box.
            field->setText(good);
            break;
        }
        case 12: { // a bad export size
            QLineEdit *field = pick(2) ? form->Edit6 : form->Edit7;
            const QString bad = QString::fromUtf8(badSizes[pick(int(std::size(badSizes)))]);
            field->setText(bad);
            form->CheckBox1->setChecked(true);
            form->Button1->click();
            expectedBox = intBox(bad);
            break;
        }
        case 13: { // a size the system cannot provide
            // Both texts are valid integers, so they get past the integer message and fail on the
            // bitmap itself: 200000 x 200000 pixels at 4 bytes are 160 GB, and -3 is no possible
            // width.
            form->Edit6->setText(pick(2) ? QStringLiteral("200000") : QStringLiteral("-3"));
            form->Edit7->setText(QStringLiteral("200000"));
            form->CheckBox1->setChecked(true);
            form->Button1->click();
            expectedBox = QStringLiteral("Systemressourcen erschöpft.");
            break;
        }
        }
        if (expectedBox.isEmpty()) {
            ASSERT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.front().toStdString();
        } else {
            ++boxes;
            ASSERT_EQ(mbtest::errorBoxes.size(), 1u);
            ASSERT_EQ(mbtest::errorBoxes.front(), expectedBox);
            // A refused Start must not leave an export bitmap behind.
            ASSERT_EQ(unit1().exportbild, nullptr);
            // Puts valid sizes back, so that a later bad bound with export switched on still gives
            // only the box for the bound.
            form->Edit6->setText(QStringLiteral("16"));
            form->Edit7->setText(QStringLiteral("16"));
        }
    }
    // Done before measuring, so that a picture still on the clipboard does not count as growth.
    QGuiApplication::clipboard()->clear();
    const double end = residentMiB();
    std::printf("soak: %ld starts (%ld with export), %ld error boxes as expected\n", starts, exports, boxes);
    std::printf("soak: resident after warm-up %.1f MiB, at the end %.1f MiB (%+.1f MiB)\n", warm, end, end - warm);
    // The difference is signed: a run that ends below the warm-up level passes.
    EXPECT_LT(end - warm, 8.0);
}

// 20000 x 20000 (1.6 GB) through the window and through the command line: the same picture.
TEST_F(Soak, LargestExportThroughWindowAndCommandLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("big.png"));
    QProcess cli;
    // The environment variable, when not empty, takes precedence over the path built in at compile
    // time.
    cli.start(
        QString::fromLocal8Bit(qgetenv("MB_RENDER_TOOL").isEmpty() ? QByteArray(MB_RENDER_TOOL)
                                                                   : qgetenv("MB_RENDER_TOOL")),
        {QStringLiteral("--size"), QStringLiteral("20000"), QStringLiteral("20000"), QStringLiteral("--out"), out});
    ASSERT_TRUE(cli.waitForFinished(600000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    std::printf("command line: %s", cli.readAllStandardOutput().constData());

    form->Button3->click(); // simple scheme, limit 50, as the command line's default
    form->CheckBox1->setChecked(true);
    // These bounds must match the view the command line renders when given none, or the digests
    // differ.
    form->Edit2->setText(QStringLiteral("-2"));
    form->Edit3->setText(QStringLiteral("1"));
    form->Edit4->setText(QStringLiteral("1.6"));
    form->Edit5->setText(QStringLiteral("-1.6"));
    form->Edit6->setText(QStringLiteral("20000"));
    form->Edit7->setText(QStringLiteral("20000"));
    form->Button1->click();
    ASSERT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.front().toStdString();
    EXPECT_EQ(unit1().exportbild, nullptr);
    QByteArray windowDigest;
    {
        // Only the digest outlives this block. The image is released before the clipboard is
        // cleared, so the 1.6 GB can be freed before the file is decoded.
        const QImage shared = QGuiApplication::clipboard()->image();
        ASSERT_EQ(shared.size(), QSize(20000, 20000));
        windowDigest = mbtest::pictureDigest(shared);
    }
    QGuiApplication::clipboard()->clear();

    QImageReader reader(out);
    // Qt's default limit is far below 1.6 GB and would make read() fail; 0 switches it off.
    reader.setAllocationLimit(0);
    const QImage written = reader.read();
    // A failed read returns a null image of size 0 x 0, so it is caught here with the reader's
    // message.
    ASSERT_EQ(written.size(), QSize(20000, 20000)) << reader.errorString().toStdString();
    EXPECT_EQ(mbtest::pictureDigest(written), windowDigest);

    // The largest sizes after it: refused, and the window goes on.
    for (const char *size : {"200000", "2147483647"}) {
        mbtest::errorBoxes.clear();
        form->Edit6->setText(QString::fromLatin1(size));
        form->Edit7->setText(QString::fromLatin1(size));
        form->Button1->click();
        ASSERT_EQ(mbtest::errorBoxes.size(), 1u);
        EXPECT_EQ(mbtest::errorBoxes.front(), QStringLiteral("Systemressourcen erschöpft."));
    }
    mbtest::errorBoxes.clear();
    // The oversized texts stay in the fields: with export off, Start must succeed in spite of
    // them.
    form->CheckBox1->setChecked(false);
    form->Button1->click();
    EXPECT_TRUE(mbtest::errorBoxes.empty());
}
