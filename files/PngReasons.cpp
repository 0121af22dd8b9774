/*
 * Translates an English PNG or zlib fault text into German by an exact lookup in a fixed table.
 * The text is cut into an optional chunk name with its colon and the reason after it; the lookup
 * uses the reason alone, and the name goes back in front untouched. A reason the table lacks is
 * kept in English inside a general German sentence, so its detail still reaches the message. The
 * only shared state is the table, which is built once and not changed afterwards.
 */
#include "PngReasons.h"

#include <QHash>

namespace mb {

namespace {

// The reasons a damaged or foreign file gives when it is read, and those of a write. libpng
// prefixes the name of the chunk at fault ("IDAT: "); that prefix is not part of the key.
const QHash<QString, QString> &reasons()
{
    // Built on the first call and kept until the program ends, so the returned reference and
    // iterators into the table stay valid. The match is exact, capitals included: "Out of memory"
    // and "Out of Memory" need a row each. A key listed twice would still compile, and the later
    // row would win. The values hold umlauts, which QString reads as UTF-8, so the source must
    // stay in that encoding.
    static const QHash<QString, QString> table = {
        // Reading the file
        {"Read Error", "die Datei endet vorzeitig oder lässt sich nicht lesen"},
        {"Write Error", "die Datei lässt sich nicht schreiben"},
        {"Not a PNG file", "keine PNG-Signatur"},
        {"PNG file corrupted by ASCII conversion", "die Datei wurde bei einer Übertragung als Text verändert"},
        {"CRC error", "Prüfsumme (CRC) falsch"},
        {"Can't discard critical data on CRC error", "Prüfsumme (CRC) eines nötigen Abschnitts falsch"},
        {"invalid chunk type", "ungültiger Abschnittstyp"},
        {"chunk data is too large", "Abschnitt zu groß"},
        {"PNG unsigned integer out of range", "Zahl außerhalb des zulässigen Bereichs"},
        {"unknown critical chunk", "unbekannter nötiger Abschnitt"},
        {"unhandled critical chunk", "unbekannter nötiger Abschnitt"},
        {"invalid data", "ungültige Daten"},
        {"invalid values", "ungültige Werte"},
        {"invalid unit", "ungültige Einheit"},
        {"bad width format", "ungültiges Breitenformat"},
        {"bad height format", "ungültiges Höhenformat"},
        {"invalid window size (libpng)", "ungültige komprimierte Daten (Fenstergröße)"},
        {"missing IHDR", "der Kopf (IHDR) fehlt"},
        {"Missing IHDR before IDAT", "der Kopf (IHDR) fehlt vor den Bilddaten"},
        {"Missing PLTE before IDAT", "die Palette (PLTE) fehlt vor den Bilddaten"},
        {"out of place", "an falscher Stelle"},
        {"duplicate", "mehrfach vorhanden"},
        {"invalid", "ungültig"},
        {"invalid length", "ungültige Länge"},
        {"invalid keyword", "ungültiges Schlüsselwort"},
        {"bad keyword", "ungültiges Schlüsselwort"},
        {"invalid compression", "ungültige Kompression"},
        {"bad compression method", "ungültige Kompressionsmethode"},
        {"insufficient memory to read chunk", "zu wenig Speicher für einen Abschnitt"},
        {"Insufficient memory to process text chunk", "zu wenig Speicher für einen Textabschnitt"},
        {"text chunk: out of memory", "zu wenig Speicher für einen Textabschnitt"},
        {"too many text chunks", "zu viele Textabschnitte"},
        {"Out of memory", "zu wenig Speicher"},
        {"Out of Memory", "zu wenig Speicher"},
        // The header
        {"Invalid IHDR data", "ungültiger Kopf (IHDR)"},
        {"Invalid IHDR length", "ungültige Länge des Kopfes (IHDR)"},
        {"Invalid image width in IHDR", "ungültige Bildbreite"},
        {"Invalid image height in IHDR", "ungültige Bildhöhe"},
        {"Image width exceeds user limit in IHDR", "Bild zu breit"},
        {"Image height exceeds user limit in IHDR", "Bild zu hoch"},
        {"Invalid bit depth in IHDR", "ungültige Bittiefe"},
        {"Invalid color type in IHDR", "ungültiger Farbtyp"},
        {"Invalid color type/bit depth combination in IHDR", "Farbtyp und Bittiefe passen nicht zusammen"},
        {"Unknown compression method in IHDR", "unbekannte Kompressionsmethode"},
        {"Unknown filter method in IHDR", "unbekannte Filtermethode"},
        {"Invalid filter method in IHDR", "ungültige Filtermethode"},
        {"Unknown interlace method in IHDR", "unbekanntes Zeilensprungverfahren"},
        {"Invalid palette length", "ungültige Länge der Palette"},
        {"Invalid palette", "ungültige Palette"},
        // The pixels
        {"Not enough image data", "zu wenige Bilddaten"},
        {"Too much image data", "zu viele Bilddaten"},
        {"Too many IDATs found", "zu viele Bilddatenabschnitte (IDAT)"},
        {"No IDAT data (internal error)", "keine Bilddaten"},
        {"Not enough compressed data", "zu wenige komprimierte Daten"},
        {"Extra compressed data", "überzählige komprimierte Daten"},
        {"Extra compressed data in IDAT", "überzählige komprimierte Daten in den Bilddaten"},
        {"Extra compression data in IDAT", "überzählige komprimierte Daten in den Bilddaten"},
        {"Truncated compressed data in IDAT", "abgeschnittene komprimierte Bilddaten"},
        {"Decompression error in IDAT", "die Bilddaten lassen sich nicht entpacken"},
        {"ADLER32 checksum mismatch", "Prüfsumme (Adler-32) der komprimierten Daten falsch"},
        {"damaged LZ stream", "beschädigter komprimierter Datenstrom"},
        {"bad adaptive filter value", "ungültiger Zeilenfilter"},
        {"Unknown row filter for method 0", "unbekannter Zeilenfilter"},
        {"Invalid attempt to read row data", "Zeilen an falscher Stelle gelesen"},
        {"Read palette index exceeding num_palette", "Palettenindex außerhalb der Palette"},
        {"Row has too many bytes to allocate in memory", "eine Zeile ist zu lang für den Speicher"},
        {"image row stride too large", "eine Zeile ist zu lang"},
        // zlib's own reasons for a damaged stream
        {"incorrect header check", "ungültige komprimierte Daten (Kopf)"},
        {"unknown compression method", "unbekannte Kompressionsmethode"},
        {"invalid window size", "ungültige komprimierte Daten (Fenstergröße)"},
        {"incorrect data check", "Prüfsumme der komprimierten Daten falsch"},
        {"incorrect length check", "Längenprüfung der komprimierten Daten falsch"},
        {"invalid block type", "ungültige komprimierte Daten (Blocktyp)"},
        {"invalid stored block lengths", "ungültige komprimierte Daten (Blocklänge)"},
        {"too many length or distance symbols", "ungültige komprimierte Daten (zu viele Symbole)"},
        {"invalid code lengths set", "ungültige komprimierte Daten (Codelängen)"},
        {"invalid bit length repeat", "ungültige komprimierte Daten (Wiederholung)"},
        {"invalid code -- missing end-of-block", "ungültige komprimierte Daten (Blockende fehlt)"},
        {"invalid literal/lengths set", "ungültige komprimierte Daten (Längen)"},
        {"invalid distances set", "ungültige komprimierte Daten (Abstände)"},
        {"invalid literal/length code", "ungültige komprimierte Daten (Längencode)"},
        {"invalid distance code", "ungültige komprimierte Daten (Abstandscode)"},
        {"invalid distance too far back", "ungültige komprimierte Daten (Abstand zu weit zurück)"},
        {"unexpected end of file", "die komprimierten Daten enden vorzeitig"},
        {"stream error", "Fehler im komprimierten Datenstrom"},
        {"data error", "beschädigte komprimierte Daten"},
        {"insufficient memory", "zu wenig Speicher"},
        {"buffer error", "Pufferfehler beim Entpacken"},
        {"missing LZ dictionary", "das Wörterbuch der komprimierten Daten fehlt"},
        // Writing
        {"write failed", "Schreiben fehlgeschlagen"},
        {"No IDATs written into file", "keine Bilddaten geschrieben"},
    };
    return table;
}

// libpng names the chunk at fault with its four letters, or bytes that are none as "[hh]".
qsizetype chunkPrefixLength(const QString &text)
{
    // The result is the length of the chunk name together with its ": ", or 0 where there is none.
    // `i` walks over four units, each one or four characters long: "IDAT: CRC error" gives 4 + 2 =
    // 6, "[00]DAT: CRC error" gives 4 + 3 + 2 = 9. An empty text fails at the first unit and gives
    // 0.
    qsizetype i = 0;
    for (int n = 0; n < 4; ++n) {
        // isLetter() also accepts letters such as "ä", which a Latin-1 byte can become, so the
        // bound 0x80 keeps this to ASCII. Both branches test the size before they index, because
        // reading past the end of the text is not allowed.
        if (i < text.size() && text[i].isLetter() && text[i].unicode() < 0x80)
            ++i;
        else if (i + 3 < text.size() && text[i] == u'[' && text[i + 3] == u']')
            i += 4;
        else
            return 0;
    }
    // Four letters alone do not make a chunk name: "Read Error" passes the loop with i = 4, and
    // without this test it would be cut to " Error" and miss its row. What follows there is " E",
    // not ": ", so the result is 0 and the whole text is looked up.
    return text.mid(i, 2) == QLatin1String(": ") ? i + 2 : 0;
}

} // namespace

// A reason with no row keeps its chunk name outside the brackets: "IDAT: strange fault" has a
// prefix of 6 characters and becomes "IDAT: Fehler in der PNG-Datei (strange fault)". A null
// pointer counts as an empty text and gives the same sentence with empty brackets.
QString germanPngReason(const char *english)
{
    // Latin-1 turns each byte into one character, so the conversion cannot fail whatever bytes the
    // reason holds.
    const QString text = QString::fromLatin1(english ? english : "");
    const qsizetype prefix = chunkPrefixLength(text);
    const QString reason = text.mid(prefix);
    const auto known = reasons().constFind(reason);
    const QString german =
        known != reasons().constEnd() ? *known : QStringLiteral("Fehler in der PNG-Datei (%1)").arg(reason);
    // With no chunk name the prefix is 0 and left(0) is empty, so both cases share this line.
    return text.left(prefix) + german;
}

} // namespace mb
