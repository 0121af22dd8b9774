// The view's one-line text form as people read, edit and write it: values as they are, escapes
// only where a character would end the pair or the line; the old fully escaped form still reads;
// a hand-written text may leave out "sep" when its bounds show the separator.

#include "Exceptions.h"
#include "TestSupport.h"
#include "Version.h"
#include "ViewRecord.h"

#include <gtest/gtest.h>

namespace {

using namespace mb;

QString messageOf(const QString &text)
{
    try {
        parseViewText(text);
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(gelesen)");
}

ViewRecord record(const char *xmin, const char *xmax, const char *ymax, const char *ymin, QChar separator)
{
    ViewRecord r =
        makeViewRecord(mbtest::view(xmin, xmax, ymax, ymin), NumberFormat{separator}, 300, Scheme::Complex, 500, 500);
    r.version.clear();
    return r;
}

const QString prefix = QStringLiteral("mandelbrot-ansicht:");
const QString tail = QStringLiteral("&limit=300&scheme=complex&size=500x500");

TEST(ViewTextForm, WrittenReadably)
{
    struct Row {
        const char *name;
        ViewRecord record;
        const char *text; // after "mandelbrot-ansicht:", before "&limit"
    } rows[] = {
        // Commas, signs and exponents as they were typed.
        {"comma view", record("-0,78125", "+1,5E-3", ",5", "-1,", u','),
         "xmin=-0,78125&xmax=+1,5E-3&ymax=,5&ymin=-1,&sep=,"},
        {"point view", record("-2", "1", "1.6", "-1.6", u'.'), "xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&sep=."},
        // Blanks at the ends would be lost when the line is trimmed or a field is tidied by hand.
        {"blanks at the ends", record(" -0,5", "1,25E-3  ", "0", "-1", u','),
         "xmin=%20-0,5&xmax=1,25E-3%20%20&ymax=0&ymin=-1&sep=,"},
        // A separator outside ASCII stays a readable character.
        {"Arabic separator", record("1\u066b5", "2", "3", "4", QChar(0x066B)),
         "xmin=1\u066b5&xmax=2&ymax=3&ymin=4&sep=\u066b"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = formatViewText(row.record);
        EXPECT_EQ(text, prefix + QString::fromUtf8(row.text) + tail);
        EXPECT_EQ(parseViewText(text), row.record);
    }
}

TEST(ViewTextForm, WhatWouldBreakThePairOrTheLineIsEscaped)
{
    // Bound texts are numbers, but the version and any value may carry anything a file gave.
    struct Row {
        const char *name;
        const char *value;
        const char *written;
    } rows[] = {
        {"percent", "5%", "5%25"},
        {"ampersand", "a&b", "a%26b"},
        {"equals", "a=b", "a%3Db"},
        {"line end", "a\nb", "a%0Ab"},
        {"carriage return", "a\rb", "a%0Db"},
        {"tab", "a\tb", "a%09b"},
        {"line separator", "a\u2028b", "a%E2%80%A8b"},
        {"zero-width space", "a\u200bb", "a%E2%80%8Bb"},
        {"blank inside", "a b", "a b"},
        {"blanks around", " a b ", "%20a b%20"},
        {"no-break space at the end", "a\u00a0", "a%C2%A0"},
        {"plus and umlaut", "+ä", "+ä"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ViewRecord r = record("-2", "1", "1.6", "-1.6", u'.');
        r.version = QString::fromUtf8(row.value);
        const QString text = formatViewText(r);
        const qsizetype at = text.indexOf(QStringLiteral("&version="));
        ASSERT_GE(at, 0) << text.toStdString();
        EXPECT_EQ(text.mid(at + 9), QString::fromUtf8(row.written));
    }
}

TEST(ViewTextForm, BothFormsRead)
{
    const ViewRecord comma = record("-0,78125", " 1,5E-3", "0,25", "-1,", u',');
    // As the program wrote it before: every character but letters, digits and "-._~" escaped.
    EXPECT_EQ(parseViewText(prefix + "xmin=-0%2C78125&xmax=%201%2C5E-3&ymax=0%2C25&ymin=-1%2C&sep=%2C" + tail), comma);
    EXPECT_EQ(parseViewText(prefix + "xmin=-0,78125&xmax=%201,5E-3&ymax=0,25&ymin=-1,&sep=," + tail), comma);
    // Escapes and plain characters mixed, as after an edit by hand.
    EXPECT_EQ(parseViewText(prefix + "xmin=-0%2C78125&xmax=%201,5E-3&ymax=0,25&ymin=-1%2c&sep=," + tail), comma);
}

TEST(ViewTextForm, HandWrittenWithoutSeparator)
{
    const QString bounds = QStringLiteral("der Eintrag 'sep' muss nennen, welches gilt");
    struct Row {
        const char *name;
        const char *text; // the pairs before "&limit"
        QChar separator;  // read with it; none: refused
    } rows[] = {
        {"commas", "xmin=-0,75&xmax=-0,7&ymax=0,125&ymin=0,075", u','},
        {"one comma, the rest integers", "xmin=-2&xmax=1&ymax=1,6&ymin=-1", u','},
        {"points", "xmin=-0.75&xmax=-0.7&ymax=0.125&ymin=0.075", u'.'},
        {"integers only", "xmin=-2&xmax=1&ymax=2&ymin=-2", u'.'},
        {"escaped commas", "xmin=-0%2C75&xmax=-0%2C7&ymax=0%2C125&ymin=0%2C075", u','},
        // Both kinds: the numbers do not say; the message names the key that would.
        {"both", "xmin=-2,5&xmax=1&ymax=1.6&ymin=-1.6", QChar()},
        {"both in one bound", "xmin=-2,5.0&xmax=1&ymax=1&ymin=-1", QChar()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = prefix + QString::fromUtf8(row.text) + tail;
        if (row.separator.isNull()) {
            EXPECT_EQ(messageOf(text), QStringLiteral("Der Text enthält keine gültige Ansicht: die Grenzen schreiben "
                                                      "'.' und ',' als Dezimaltrennzeichen; ") +
                                           bounds);
            continue;
        }
        const ViewRecord r = parseViewText(text);
        EXPECT_EQ(r.separator, row.separator);
        EXPECT_EQ(parseViewText(formatViewText(r)), r) << "written with its sep, it reads the same";
    }
    // Given "sep" decides: a comma under "." is not a number, as before.
    EXPECT_EQ(messageOf(prefix + "xmin=-0,75&xmax=-0,7&ymax=0,125&ymin=0,075&sep=." + tail),
              QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'xmin' ist kein gültiger "
                             "Gleitkommawert: '-0,75'"));
}

} // namespace
