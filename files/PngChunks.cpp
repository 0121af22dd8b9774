/*
 * Walks a PNG from its signature to IEND without decoding pixels and collects the header fields
 * and text entries, from which a view record can be rebuilt. A ChunkSource, over a file or a
 * buffer, hands out bytes in order and knows how many remain; ChunkReader checks each chunk's
 * length against that before it allocates or skips. Text chunks draw on one shared budget, which
 * also bounds unpacking. Entries are sorted by whether they stand before or after the image data,
 * and viewOfPngChunks() joins both lists and compares the view's size with the header's.
 */
#include "PngChunks.h"

#include "Exceptions.h"
#include "OutputFile.h"

#include <QStringDecoder>

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace mb {

namespace {

// The largest chunk length accepted, 2^31 - 1; header() uses it as the limit for both sides of the
// picture too. Because of it, length + 4 (data and CRC) still fits the uint32_t that skip() takes.
constexpr uint32_t maxChunkLength = 0x7fffffff;
constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

[[noreturn]] void truncated(const QString &name)
{
    throw Exception(
        QStringLiteral("Die Datei '%1' ist keine gültige PNG-Datei: sie endet mitten in einem Abschnitt").arg(name));
}

// Bytes 00 00 01 02 give 258. Each byte is widened to uint32_t before the shift, since a plain
// uint8_t would become an int and a first byte of 0x80 or more would not fit it after << 24.
uint32_t bigEndian(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool isLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A byte text as a message shows it: printable ASCII as it is, any other byte as %XX (as the
// text form writes it).
QString escapedBytes(const QByteArray &bytes)
{
    // The percent sign is escaped as well, so the output stays unambiguous: the bytes 'a', '%',
    // 0xFC become "a%25%FC".
    QString out;
    for (char c : bytes) {
        const auto b = uint8_t(c);
        if (b >= 0x20 && b < 0x7f && b != '%')
            out += QLatin1Char(c);
        else
            out += QLatin1Char('%') + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return shortenedText(out);
}

// Holds the state of one pass and serves for one read(): m_chunks fills up and m_textLeft runs
// down along the way. Source and name are kept as references, so both must outlive the reader.
class ChunkReader {
public:
    ChunkReader(ChunkSource &source, const QString &name) : m_source(source), m_name(name) {}

    PngChunks read();

private:
    [[noreturn]] void refuse(const QString &why) const
    {
        throw Exception(QStringLiteral("Die Datei '%1' ist keine gültige PNG-Datei: %2").arg(m_name, why));
    }
    // Used for entries under this program's own keys, where the message blames the view and names
    // the entry instead of calling the whole PNG invalid.
    [[noreturn]] void refuseEntry(const QByteArray &key, const QString &why) const
    {
        throw Exception(QStringLiteral("Die Datei '%1' enthält keine gültige Ansicht: der Eintrag '%2' %3")
                            .arg(m_name, QString::fromLatin1(key), why));
    }
    QByteArray readData(uint32_t length, const char *type);
    void header(const QByteArray &data);
    void text(const char *type, const QByteArray &data, QList<ViewEntry> &to);
    std::optional<QByteArray> inflated(const QByteArray &compressed, qsizetype from, const QByteArray &key);

    ChunkSource &m_source;
    const QString &m_name;
    PngChunks m_chunks;
    // Bytes of text still allowed. read() takes off a text chunk's raw length, key included, and
    // text() then takes off the unpacked size if the chunk was compressed.
    uint64_t m_textLeft = pngTextLimit;
};

// Reads a chunk's data and the CRC behind it, leaving the source at the next chunk. The caller
// must have checked length against remaining() first, because the buffer is allocated before a
// byte is read.
QByteArray ChunkReader::readData(uint32_t length, const char *type)
{
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    if (length > 0)
        m_source.read(data.data(), length);
    uint8_t crcBytes[4];
    m_source.read(crcBytes, 4);
    // The CRC covers the four type bytes and the data but not the length field, so it is started
    // on the type and continued over the data. A chunk without data still has a CRC to match.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    if (uint32_t(crc) != bigEndian(crcBytes))
        refuse(QStringLiteral("der Abschnitt '%1' ist beschädigt (Prüfsumme falsch)").arg(QLatin1String(type, 4)));
    return data;
}

void ChunkReader::header(const QByteArray &data)
{
    // Two sides of 4 bytes each, then one byte each for depth, colour type, compression, filter
    // and interlacing: 4 + 4 + 5 = 13. The fixed offsets below rely on this check.
    if (data.size() != 13)
        refuse(QStringLiteral("der Kopf (IHDR) hat nicht 13 Bytes"));
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    PngChunks &c = m_chunks;
    c.width = bigEndian(p);
    c.height = bigEndian(p + 4);
    c.bitDepth = p[8];
    c.colorType = p[9];
    if (c.width == 0 || c.height == 0 || c.width > maxChunkLength || c.height > maxChunkLength)
        refuse(QStringLiteral("ein PNG-Bild hat 1 bis 2147483647 Pixel je Seite"));
    bool depthFits = false;
    // Which depths are allowed depends on the colour type: grey takes 1 to 16 bits, a palette
    // stops at 8, and the types with several channels need 8 or 16. An unknown type leaves
    // depthFits false and is refused below.
    switch (c.colorType) {
    case 0:
        depthFits = c.bitDepth == 1 || c.bitDepth == 2 || c.bitDepth == 4 || c.bitDepth == 8 || c.bitDepth == 16;
        break;
    case 3:
        depthFits = c.bitDepth == 1 || c.bitDepth == 2 || c.bitDepth == 4 || c.bitDepth == 8;
        break;
    case 2:
    case 4:
    case 6:
        depthFits = c.bitDepth == 8 || c.bitDepth == 16;
        break;
    default:
        break;
    }
    if (!depthFits || p[10] != 0 || p[11] != 0 || p[12] > 1)
        refuse(QStringLiteral("der Kopf (IHDR) nennt eine ungültige Pixelart"));
    c.interlaced = p[12] == 1;
}

std::optional<QByteArray> ChunkReader::inflated(const QByteArray &compressed, qsizetype from, const QByteArray &key)
{
    // Unpacks the zlib stream that starts at `from`, which must not lie beyond the end of the
    // data. A broken stream throws for this program's keys and gives nullopt for others; too much
    // output throws whatever the key. The zeroed struct makes zlib use its default allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EOutOfResources();
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData() + from));
    z.avail_in = uInt(compressed.size() - from);
    int result = Z_OK;
    while (result == Z_OK) {
        if (out.size() >= qsizetype(m_textLeft)) {
            // z_stream has no destructor, so its memory is released by hand before the throw.
            inflateEnd(&z);
            throw Exception(QStringLiteral("Die Datei '%1' enthält zu viel Text: mehr als %2 MB")
                                .arg(m_name)
                                .arg(pngTextLimit >> 20));
        }
        const qsizetype have = out.size();
        // The buffer starts at 4096 bytes and doubles, but is capped one byte above the budget so
        // that an overrun shows. With 5000 bytes left the steps are 4096 and then 905, 5001 in
        // all; if the stream fills that, it is over the limit.
        const qsizetype step = std::min<qsizetype>(qsizetype(m_textLeft) - have + 1, std::max<qsizetype>(have, 4096));
        out.resize(have + step);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + have);
        z.avail_out = uInt(step);
        result = inflate(&z, Z_NO_FLUSH);
        // Cuts the buffer back to what inflate really wrote, so out.size() is the true output
        // length in the checks that follow.
        out.resize(have + step - qsizetype(z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break; // the stream ends before its end
        // With input still left, a buffer error only means that inflate needs more room; the next
        // round provides it.
        if (result == Z_BUF_ERROR)
            result = Z_OK;
    }
    inflateEnd(&z);
    if (uint64_t(out.size()) > m_textLeft)
        throw Exception(
            QStringLiteral("Die Datei '%1' enthält zu viel Text: mehr als %2 MB").arg(m_name).arg(pngTextLimit >> 20));
    if (result == Z_MEM_ERROR)
        throw EOutOfResources();
    if (result != Z_STREAM_END) {
        if (key.startsWith("Mandelbrot "))
            refuseEntry(key, QStringLiteral("ist fehlerhaft komprimiert"));
        return std::nullopt;
    }
    return out;
}

// tEXt: key, 0, Latin-1 text. zTXt: key, 0, method 0, deflated Latin-1 text. iTXt: key, 0,
// compressed flag, method, language tag, 0, translated key, 0, UTF-8 text (deflated if flagged).
void ChunkReader::text(const char *type, const QByteArray &data, QList<ViewEntry> &to)
{
    // A missing zero byte gives -1, which the lower bound of 1 catches together with an empty key.
    const qsizetype keyEnd = data.indexOf('\0');
    if (keyEnd < 1 || keyEnd > 79)
        return; // no valid key: nobody's entry
    const QByteArray key = data.left(keyEnd);
    const bool ours = key.startsWith("Mandelbrot ");
    // Throws for this program's keys and simply returns for others, so the callers leave text()
    // right after it and the foreign chunk is dropped.
    const auto malformed = [&] {
        if (ours)
            refuseEntry(key, QStringLiteral("steht in einem fehlerhaften Textabschnitt"));
    };
    QString value;
    if (std::memcmp(type, "tEXt", 4) == 0) {
        value = QString::fromLatin1(data.constData() + keyEnd + 1, data.size() - keyEnd - 1);
    } else if (std::memcmp(type, "zTXt", 4) == 0) {
        if (data.size() < keyEnd + 2 || data[keyEnd + 1] != 0)
            return malformed();
        const auto text = inflated(data, keyEnd + 2, key);
        if (!text)
            return;
        m_textLeft -= uint64_t(text->size());
        value = QString::fromLatin1(*text);
    } else {
        if (data.size() < keyEnd + 3)
            return malformed();
        const char flag = data[keyEnd + 1];
        const char method = data[keyEnd + 2];
        const qsizetype languageEnd = data.indexOf('\0', keyEnd + 3);
        // Without the test for a missing language end, the search would start again at 0 and find
        // the zero behind the key. Offsets for the key "Title": keyEnd 5, flag 6, method 7,
        // language from 8; with language and translated key both empty their zeros are at 8 and 9,
        // and the text starts at 10.
        const qsizetype translatedEnd = languageEnd < 0 ? -1 : data.indexOf('\0', languageEnd + 1);
        if ((flag != 0 && flag != 1) || (flag == 1 && method != 0) || translatedEnd < 0)
            return malformed();
        QByteArray bytes;
        if (flag == 1) {
            const auto text = inflated(data, translatedEnd + 1, key);
            if (!text)
                return;
            m_textLeft -= uint64_t(text->size());
            bytes = *text;
        } else {
            bytes = data.mid(translatedEnd + 1);
        }
        // Stateless makes a sequence cut off at the end count as an error instead of being kept
        // for a later call. The decoding happens on assignment to the QString, so hasError() is
        // meaningful only after it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        value = decoder.decode(bytes);
        if (decoder.hasError()) {
            if (ours)
                refuseEntry(key, QStringLiteral("ist fehlerhaft kodiert: '%1'").arg(escapedBytes(bytes)));
            return;
        }
    }
    to.append({QString::fromLatin1(key), value});
}

PngChunks ChunkReader::read()
{
    uint8_t start[8];
    // Checked before reading, so that a file shorter than the signature is reported as no PNG at
    // all rather than as one that ends early.
    if (m_source.remaining() < sizeof start)
        throw Exception(QStringLiteral("Die Datei '%1' ist keine PNG-Datei").arg(m_name));
    m_source.read(start, sizeof start);
    if (std::memcmp(start, signature, sizeof signature) != 0)
        throw Exception(QStringLiteral("Die Datei '%1' ist keine PNG-Datei").arg(m_name));

    bool first = true;
    bool palette = false;
    // Only moves forward: the first IDAT enters InImage, and the next chunk of another type ends
    // it. An IDAT after that is refused, since image data must be consecutive.
    enum { BeforeImage, InImage, AfterImage } where = BeforeImage;
    for (;;) {
        if (m_source.remaining() < 8)
            truncated(m_name);
        uint8_t head[8];
        m_source.read(head, sizeof head);
        const uint32_t length = bigEndian(head);
        char type[4];
        std::memcpy(type, head + 4, 4);
        const QLatin1String typeText(type, 4);
        if (length > maxChunkLength)
            refuse(QStringLiteral("ein Abschnitt ist länger als 2147483647 Bytes"));
        for (int i = 0; i < 4; ++i)
            if (!isLetter(uint8_t(type[i])))
                refuse(QStringLiteral("ein Abschnitt hat keinen gültigen Namen"));
        // Added in 64 bits, with 4 for the CRC. Passing this check is what keeps a made-up length
        // from causing a large allocation in readData().
        if (uint64_t(length) + 4 > m_source.remaining())
            truncated(m_name);
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        // One comparison covers both mistakes: a first chunk that is not IHDR and a later chunk
        // that is.
        if (first != (typeText == QLatin1String("IHDR")))
            refuse(first ? QStringLiteral("sie beginnt nicht mit dem Kopf (IHDR)")
                         : QStringLiteral("sie hat mehr als einen Kopf (IHDR)"));
        first = false;

        if (typeText == QLatin1String("IDAT")) {
            if (where == AfterImage)
                refuse(QStringLiteral("ihre Bilddaten sind unterbrochen"));
            if (m_chunks.colorType == 3 && !palette)
                refuse(QStringLiteral("die Palette (PLTE) fehlt vor den Bilddaten"));
            where = InImage;
            m_chunks.imageDataBytes += length;
            m_source.skip(length + 4); // the pixels are not looked at, their CRC neither
            continue;
        }
        if (where == InImage)
            where = AfterImage;
        const bool isText =
            typeText == QLatin1String("tEXt") || typeText == QLatin1String("zTXt") || typeText == QLatin1String("iTXt");
        if (isText) {
            // Compared before the data is read, so an oversized text chunk costs no memory.
            if (length > m_textLeft)
                throw Exception(QStringLiteral("Die Datei '%1' enthält zu viel Text: mehr als %2 MB")
                                    .arg(m_name)
                                    .arg(pngTextLimit >> 20));
            m_textLeft -= length;
            const QByteArray data = readData(length, type);
            text(type, data, where == BeforeImage ? m_chunks.beforeImage : m_chunks.afterImage);
        } else if (typeText == QLatin1String("IHDR")) {
            header(readData(length, type));
        } else if (typeText == QLatin1String("IEND")) {
            readData(std::min<uint32_t>(length, 4096), type);
            break;
        } else if (typeText == QLatin1String("PLTE")) {
            if (where != BeforeImage)
                refuse(QStringLiteral("die Palette (PLTE) steht nach den Bilddaten"));
            palette = true;
            m_source.skip(length + 4);
        } else if (critical) {
            refuse(QStringLiteral("unbekannter kritischer Abschnitt '%1'").arg(typeText));
        } else {
            m_source.skip(length + 4); // another program's ancillary chunk
        }
    }
    if (where == BeforeImage)
        refuse(QStringLiteral("sie hat keine Bilddaten (IDAT)"));
    return m_chunks;
}

} // namespace

// Borrows the FILE and never closes it; whoever opened it must keep it open while the source is in
// use.
FileChunkSource::FileChunkSource(FILE *file, uint64_t size, QString name)
    : m_file(file), m_size(size), m_name(std::move(name))
{
}

void FileChunkSource::read(void *to, uint32_t size)
{
    if (size > remaining())
        truncated(m_name);
    // The size was taken when the file was opened, so a short read without a stream error means
    // that the file has shrunk since. m_offset advances only after success.
    if (std::fread(to, 1, size, m_file) != size) {
        if (std::ferror(m_file))
            throw Exception(
                QStringLiteral("Die Datei '%1' kann nicht gelesen werden: %2").arg(m_name, systemReason(errno, true)));
        truncated(m_name);
    }
    m_offset += size;
}

void FileChunkSource::skip(uint32_t size)
{
    // Seeking past the end of a regular file succeeds, so only this comparison notices data that
    // is missing.
    if (size > remaining())
        truncated(m_name);
    if (fseeko(m_file, off_t(size), SEEK_CUR) != 0)
        throw Exception(
            QStringLiteral("Die Datei '%1' kann nicht gelesen werden: %2").arg(m_name, systemReason(errno, true)));
    m_offset += size;
}

BufferChunkSource::BufferChunkSource(QByteArray bytes, QString name)
    : m_bytes(std::move(bytes)), m_name(std::move(name))
{
}

void BufferChunkSource::read(void *to, uint32_t size)
{
    if (size > remaining())
        truncated(m_name);
    std::memcpy(to, m_bytes.constData() + m_offset, size);
    m_offset += size;
}

void BufferChunkSource::skip(uint32_t size)
{
    if (size > remaining())
        truncated(m_name);
    m_offset += size;
}

PngChunks readPngChunks(ChunkSource &source, const QString &name)
{
    return ChunkReader(source, name).read();
}

ViewRecord viewOfPngChunks(const PngChunks &chunks, const QString &name)
{
    // Both lists are needed, since the writer puts the step counts after the pixels and the rest
    // of the view before them.
    ViewRecord record =
        viewFromEntries(chunks.beforeImage + chunks.afterImage, QStringLiteral("Die Datei '%1'").arg(name));
    // A strip holds just its band: a view 1000 high with a band of 100 rows must come with a
    // picture 100 high.
    const uint32_t rows = record.band ? record.band->rows() : record.height;
    if (record.width != chunks.width || rows != chunks.height)
        throw Exception(
            QStringLiteral(
                "Die Datei '%1' enthält keine gültige Ansicht: das Bild hat %2 x %3 Pixel, die Ansicht nennt %4 x %5")
                .arg(name)
                .arg(chunks.width)
                .arg(chunks.height)
                .arg(record.width)
                .arg(rows));
    return record;
}

ViewRecord viewFromPngBytes(const QByteArray &bytes, const QString &name)
{
    BufferChunkSource source(bytes, name);
    return viewOfPngChunks(readPngChunks(source, name), name);
}

} // namespace mb
