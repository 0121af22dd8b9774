/*
 * Checks the conversion between "#RRGGBB" texts and colour values with red in the lowest byte, the
 * entries each scheme writes into a palette, and the limits that go with the schemes. The scheme
 * tests share a fixture that first fills the palette with a marker colour, so they can check where
 * a scheme stops writing as well as what it writes.
 */
#include "Exceptions.h"
#include "Conversions.h"
#include "Palette.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mb;

TEST(Htc, ConvertsColourTextToBgrValue)
{
    EXPECT_EQ(htc(QStringLiteral("#FFFFFF")), 0xFFFFFFu);
    EXPECT_EQ(htc(QStringLiteral("#FF0000")), 0x0000FFu); // full red sits in the lowest byte
    EXPECT_EQ(htc(QStringLiteral("#123456")), 0x563412u);
    QString text = QStringLiteral("#00FF00");
    htc(text);
    EXPECT_EQ(text, QStringLiteral("#00FF00")); // the caller's text keeps its "#"
    EXPECT_EQ(colourText(255, 10, 0), QStringLiteral("#FF0A00"));
    for (int v = 0; v <= 255; ++v)
        ASSERT_EQ(colourText(v, v, v), u'#' + IntToHex(v, 2) + IntToHex(v, 2) + IntToHex(v, 2)) << v;
    // Its only failure is StrToInt's, on what the joining makes of the text.
    EXPECT_THROW(htc(QStringLiteral("#GG0000")), EConvertError);
    EXPECT_EQ(htc(QStringLiteral("#FFF")), 0xFFFu); // "$" + "" + "F" + "FF"
}

struct Entry {
    std::size_t index;
    TColor value;
};

class SchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        palette = std::make_unique<Palette>();
        palette->farben.fill(0x123456); // marks entries a scheme does not write
    }
    void expectEntries(std::initializer_list<Entry> entries)
    {
        for (const Entry &e : entries)
            EXPECT_EQ(palette->farben[e.index], e.value) << "entry " << e.index;
    }
    std::unique_ptr<Palette> palette;
};

// Bands of 176 entries in red, green and blue fall by 1 per entry from 255 to 80. Entry 499 is the
// 147th after the blue start at 352: 255 - 147 = 108, or 0x6C.
TEST_F(SchemeTest, Simple)
{
    fillScheme(*palette, Scheme::Simple);
    expectEntries({{0, 0x0000FF},
                   {1, 0x0000FE},
                   {175, 0x000050},
                   {176, 0x00FF00},
                   {351, 0x005000},
                   {352, 0xFF0000},
                   {499, 0x6C0000},
                   {527, 0x500000},
                   {528, 0x123456}});
}

// The cycle has 144 entries in four bands of 36. Red falls by 2 per entry, green and blue by 5,
// and the last band adds 5 of blue per entry to yellow. Entry 57999 is at position 111, 3 into
// that band: blue 15, or 0x0F.
TEST_F(SchemeTest, Complex)
{
    fillScheme(*palette, Scheme::Complex);
    expectEntries({{0, 0x0000FF},
                   {1, 0x0000FD},
                   {35, 0x0000B9},
                   {36, 0x00FF00},
                   {71, 0x005000},
                   {72, 0xFF0000},
                   {107, 0x500000},
                   {108, 0x00FFFF},
                   {143, 0xAFFFFF},
                   {144, 0x0000FF},
                   {57999, 0x0FFFFF},
                   {60479, 0xAFFFFF},
                   {60480, 0x123456},
                   {61000, 0x123456}});
}

TEST_F(SchemeTest, AllOrNothingIsWhiteUpTo58001)
{
    fillScheme(*palette, Scheme::AllOrNothing);
    for (std::size_t i = 0; i <= 58001; ++i)
        ASSERT_EQ(palette->farben[i], 0xFFFFFFu) << i;
    EXPECT_EQ(palette->farben[58002], 0x123456u);
}

TEST_F(SchemeTest, LaterSchemeOverwritesOnlyItsOwnEntries)
{
    // The order matters: Simple must come second to replace entries 0 to 527 and leave the longer
    // Complex run standing behind them.
    fillScheme(*palette, Scheme::Complex);
    fillScheme(*palette, Scheme::Simple);
    // 528: cycle position 96, blue band, k = 24: blue 135. 600: position 24, red band: red 207.
    expectEntries({{527, 0x500000}, {528, 0x870000}, {600, 0x0000CF}});
}

TEST(SchemeLimits, RangesOfTheScrollBar)
{
    // The limits stay inside what the schemes fill: 500 is below 528 entries, and 58000 below
    // 60480.
    EXPECT_EQ(schemeLimits(Scheme::Simple).max, 500);
    EXPECT_EQ(schemeLimits(Scheme::Simple).largeChange, 50);
    EXPECT_EQ(schemeLimits(Scheme::Complex).max, 58000);
    EXPECT_EQ(schemeLimits(Scheme::AllOrNothing).largeChange, 100);
}
