/*
 * Writes and reads PNG pictures row by row through libpng, with the view kept in text chunks
 * around the pixels. A PngWriter emits the header and leading texts on construction, then needs
 * exactly its number of rows before finish() adds the late counts and ends the PNG; writePng() and
 * StreamedPng drive it and commit the output file last. PngReader scans the chunks itself before
 * libpng gets the same file for the pixels, while readViewFromPng() stops after the scan. The
 * libpng calls that read or write run inside guarded(), which turns libpng's error jumps into
 * exceptions by way of a Context.
 */
#include "PngFile.h"

#include "Exceptions.h"
#include "OutputFile.h"
#include "PngChunks.h"
#include "PngReasons.h"
#include "Render.h"
#include "SystemMemory.h"
#include "Version.h"

#include <QFile>

#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

namespace mb {

qsizetype pngWriterBytesPerColumn()
{
    // The PNG row and libpng's rows for choosing filters.
    return 3 + 4 * 3;
}

// Adds the writer's 15 bytes a column to what the streamed calculation needs. rows is widened
// before the 1 is added, so with a 64-bit size_t the largest uint32_t does not wrap to 0.
qsizetype pngStreamBytesPerColumn(int threads, uint32_t rows, uint32_t width, bool colours, int supersample)
{
    return streamBytesPerColumn(threads, std::size_t(rows) + 1, width, colours, supersample) +
           pngWriterBytesPerColumn();
}

namespace {

constexpr png_uint_32 pngMaxSide = 0x7fffffff;

// What libpng's callbacks leave behind for the C++ side. libpng reports errors by longjmp, so no
// exception may pass through its frames: a callback keeps its exception here, and the call that
// catches the jump rethrows it.
struct Context {
    std::exception_ptr pending;
    QString pngMessage;
    bool outOfMemory = false;
    OutputFile *out = nullptr;
};

// The same Context is registered with libpng as error, memory and (when writing) I/O pointer. Each
// callback fetches it through the getter that belongs to its role.
Context &context(png_structp png)
{
    return *static_cast<Context *>(png_get_error_ptr(png));
}

[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    // The message is stored before the jump, because the jump abandons libpng's frames and
    // guarded() has nothing but the Context to go by.
    context(png).pngMessage = germanPngReason(message);
    png_longjmp(png, 1);
}

// Having a handler at all keeps libpng from printing its warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

png_voidp onMalloc(png_structp png, png_alloc_size_t size)
{
    void *p = std::malloc(size);
    // Only the flag is set here. libpng raises its own error on the null pointer, and guarded()
    // then reports lack of memory instead of libpng's wording.
    if (!p)
        static_cast<Context *>(png_get_mem_ptr(png))->outOfMemory = true;
    return p;
}

void onFree(png_structp, png_voidp p)
{
    std::free(p);
}

void onWrite(png_structp png, png_bytep data, png_size_t size)
{
    Context &ctx = *static_cast<Context *>(png_get_io_ptr(png));
    try {
        ctx.out->write(data, size);
    } catch (...) {
        ctx.pending = std::current_exception();
    }
    // Raised after the catch block has been left, because a jump out of the handler would skip the
    // end of the exception handling. The text "write failed" is not shown: guarded() looks at
    // `pending` first.
    if (ctx.pending)
        png_error(png, "write failed");
}

// libpng needs a function here: given none, it would fall back to its default, which treats the
// I/O pointer as a FILE.
void onFlush(png_structp) {}

// Runs one libpng call with its error jump in place; a jump becomes the kept exception, an
// allocation failure EOutOfResources, anything else `failure` with libpng's own words.
template <class Call, class Failure> void guarded(png_structp png, Context &ctx, Call &&call, Failure &&failure)
{
    // setjmp returns 0 at first and call() runs; an error in libpng lands here again with a
    // nonzero value. `failure` must throw, since returning from it would run call() a second time.
    // The jump skips destructors, so a call should not hold local objects that need one.
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (ctx.pending)
            std::rethrow_exception(ctx.pending);
        if (ctx.outOfMemory)
            throw EOutOfResources();
        failure(ctx.pngMessage);
    }
    call();
}

// True for 0x20 to 0x7e only, so a line break also sends a text to iTXt. Bytes from 0x80 fail
// whether char is signed (they are negative) or not (they exceed 0x7e).
bool plainAscii(const QByteArray &text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Text chunks for libpng, owning their bytes until png_set_text has copied them.
struct TextChunks {
    std::vector<QByteArray> keys, values;
    std::vector<png_text> texts;

    // Call it before build(): the png_text array points into these byte arrays and covers just the
    // pairs present at that moment. count() is 0 until build() has run.
    void add(const QString &key, const QString &value)
    {
        keys.push_back(key.toLatin1());
        values.push_back(value.toUtf8());
    }
    png_text *build()
    {
        texts.assign(keys.size(), png_text{});
        for (size_t i = 0; i < keys.size(); ++i) {
            png_text &t = texts[i];
            t.key = keys[i].data();
            t.text = values[i].data();
            // Plain ASCII as tEXt; anything else as UTF-8 in iTXt (tEXt is Latin-1 only).
            if (plainAscii(values[i])) {
                t.compression = PNG_TEXT_COMPRESSION_NONE;
                t.text_length = size_t(values[i].size());
            } else {
                // iTXt takes its length from itxt_length rather than text_length, and its language
                // and translated key are given as empty strings.
                t.compression = PNG_ITXT_COMPRESSION_NONE;
                t.itxt_length = size_t(values[i].size());
                t.lang = const_cast<char *>("");
                t.lang_key = const_cast<char *>("");
            }
        }
        return texts.data();
    }
    int count() const { return int(texts.size()); }
};

} // namespace

// ---- writing

struct PngWriter::Png {
    // libpng keeps pointers to this Context, so the Png lives on the heap at a fixed address. The
    // destructor body frees the libpng structs while the Context still exists.
    Context ctx;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> row;

    ~Png() { png_destroy_write_struct(&png, &info); }
};

PngWriter::PngWriter(OutputFile &out, const ViewRecord &record) : m_png(std::make_unique<Png>()), m_record(record)
{
    m_width = record.width;
    // For a strip the picture is as high as its band, not as the whole view; readers compare the
    // header with the same number.
    m_height = record.band ? record.band->rows() : record.height;
    Png &p = *m_png;
    p.ctx.out = &out;
    const auto failure = [&](const QString &why) { throw writeFailure(out.displayName(), why); };
    if (m_width == 0 || m_height == 0 || m_width > pngMaxSide || m_height > pngMaxSide)
        failure(QStringLiteral("ein PNG-Bild hat 1 bis 2147483647 Pixel je Seite"));
    try {
        p.row.resize(size_t(m_width) * 3);
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
    p.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &p.ctx, onError, onWarning, &p.ctx, onMalloc, onFree);
    if (!p.png)
        throw EOutOfResources();
    p.info = png_create_info_struct(p.png);
    if (!p.info)
        throw EOutOfResources();

    TextChunks chunks;
    chunks.add(QStringLiteral("Software"), QStringLiteral("Mandelbrot-Mengen %1").arg(QLatin1String(programVersion)));
    // Steps and undecided are left out here because finish() writes them behind the pixels, once
    // the rows are done.
    for (const ViewEntry &e : viewEntries(record))
        if (e.key != QLatin1String(viewkey::steps) && e.key != QLatin1String(viewkey::undecided))
            chunks.add(e.key, e.value);
    png_text *texts = chunks.build();
    const int count = chunks.count();
    guarded(
        p.png, p.ctx,
        [&] {
            png_set_write_fn(p.png, &p.ctx, onWrite, onFlush);
            // libpng by default refuses sides above 1,000,000 pixels; this raises its limit to the
            // one checked above.
            png_set_user_limits(p.png, pngMaxSide, pngMaxSide);
            png_set_compression_buffer_size(p.png, 1 << 16);
            png_set_IHDR(p.png, p.info, m_width, m_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_text(p.png, p.info, texts, count);
            png_write_info(p.png, p.info);
        },
        failure);
}

PngWriter::~PngWriter() = default;

// Packs m_width pixels into 3 bytes each and drops alpha: 0xff102030 becomes 10 20 30. The row
// buffer is reused from call to call.
void PngWriter::writeRow(const QRgb *pixels)
{
    uint8_t *o = m_png->row.data();
    for (uint32_t x = 0; x < m_width; ++x, o += 3) {
        o[0] = uint8_t(qRed(pixels[x]));
        o[1] = uint8_t(qGreen(pixels[x]));
        o[2] = uint8_t(qBlue(pixels[x]));
    }
    writeRgbRow(m_png->row.data());
}

void PngWriter::writeRgbRow(const uint8_t *rgb)
{
    Png &p = *m_png;
    if (m_rowsWritten >= m_height)
        throw writeFailure(p.ctx.out->displayName(), QStringLiteral("mehr Zeilen als das Bild hat"));
    guarded(
        p.png, p.ctx, [&] { png_write_row(p.png, rgb); },
        [&](const QString &why) { throw writeFailure(p.ctx.out->displayName(), why); });
    // Counted only after libpng took the row, so a failed row is still missing when finish()
    // compares the numbers.
    ++m_rowsWritten;
}

// Turns the number into text and hands over to the other overload, which takes text so that a
// count kept only as text can be written too.
void PngWriter::finish(std::optional<int64_t> steps)
{
    finish(steps ? std::optional<QString>(QString::number(*steps)) : std::nullopt);
}

void PngWriter::finish(const std::optional<QString> &steps, std::optional<int64_t> undecided)
{
    Png &p = *m_png;
    const auto failure = [&](const QString &why) { throw writeFailure(p.ctx.out->displayName(), why); };
    // A picture with rows missing is refused before libpng is asked to close the image data.
    if (m_rowsWritten != m_height)
        failure(QStringLiteral("es fehlen Zeilen"));
    TextChunks chunks;
    if (steps)
        chunks.add(QString::fromLatin1(viewkey::steps), *steps);
    if (undecided)
        chunks.add(QString::fromLatin1(viewkey::undecided), QString::number(*undecided));
    png_text *texts = chunks.build();
    const int count = chunks.count();
    guarded(
        p.png, p.ctx,
        [&] {
            // libpng marks the texts it wrote ahead of the pixels as done, so png_write_end() puts
            // out just the ones added here.
            if (count > 0)
                png_set_text(p.png, p.info, texts, count);
            png_write_end(p.png, p.info);
        },
        failure);
}

// ---- reading

namespace {

// Opens a file to read, refusing anything but a regular file before a read could block: a FIFO
// would wait for a writer, a device may never end.
FILE *openRegularFile(const QByteArray &path, const QString &name, uint64_t &size)
{
    const auto cannotRead = [&](const QString &why) {
        throw Exception(QStringLiteral("Die Datei '%1' kann nicht gelesen werden: %2").arg(name, why));
    };
    // O_NONBLOCK lets the open of a FIFO return without a writer, so that fstat can turn it away;
    // the flag is cleared again below once the file is known to be regular. O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        cannotRead(systemReason(errno, true));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Saved before close(), which may change errno. If fstat failed, st keeps its zeroed mode,
        // which is how the message below tells a failed call from a file of the wrong kind.
        const int error = errno;
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            cannotRead(systemReason(EISDIR, true));
        cannotRead(st.st_mode == 0 ? systemReason(error, true)
                                   : QStringLiteral("Das Ziel ist keine gewöhnliche Datei"));
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        cannotRead(systemReason(error, true));
    }
    // From here on the FILE owns the descriptor and fclose() closes both; only when fdopen fails
    // must the descriptor be closed by hand.
    FILE *file = fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        throw EOutOfResources();
    }
    size = uint64_t(st.st_size);
    return file;
}

// Closes the file on each way out of readViewFromPng(), exceptions from the scan included.
struct OpenFile {
    FILE *file = nullptr;
    ~OpenFile()
    {
        if (file)
            std::fclose(file);
    }
};

} // namespace

struct PngReader::Png {
    Context ctx;
    QString name;
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    PngChunks chunks;
    QList<ViewEntry> entries;
    uint32_t rowsRead = 0;
    bool finished = false;

    // Runs even if the PngReader constructor throws, since m_png is complete by then; the file and
    // libpng's structs need no other cleanup there.
    ~Png()
    {
        png_destroy_read_struct(&png, &info, &endInfo);
        if (file)
            std::fclose(file);
    }
    [[noreturn]] void refuse(const QString &why) const
    {
        throw Exception(QStringLiteral("Die Datei '%1' ist keine gültige PNG-Datei: %2").arg(name, why));
    }
};

PngReader::PngReader(const QByteArray &path) : m_png(std::make_unique<Png>())
{
    Png &p = *m_png;
    p.name = QFile::decodeName(path);
    uint64_t size = 0;
    p.file = openRegularFile(path, p.name, size);
    {
        FileChunkSource source(p.file, size, p.name);
        p.chunks = readPngChunks(source, p.name);
    }
    p.entries = p.chunks.beforeImage;

    // Before libpng sizes its row buffers from the header: can the file hold that many rows, and
    // is there room for them? Deflate packs at most 1032 bytes into one.
    const PngChunks &c = p.chunks;
    // Samples per pixel by colour type; grey and palette have one. rowBytes rounds up to whole
    // bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    const uint64_t channels = c.colorType == 2 ? 3 : c.colorType == 4 ? 2 : c.colorType == 6 ? 4 : 1;
    const uint64_t rowBytes = (uint64_t(c.width) * channels * c.bitDepth + 7) / 8;
    // The 1 is the filter byte in front of each row. For 1000 x 1000 pixels of 8-bit RGB the rows
    // unpack to 3001 * 1000 = 3,001,000 bytes, so 2907 bytes of image data pass and 2906 are
    // refused. Interlaced pictures are exempt, as their passes divide the rows differently.
    if (!c.interlaced && (rowBytes + 1) * c.height > 1032 * c.imageDataBytes + 1024)
        p.refuse(QStringLiteral("ihre Bilddaten reichen nicht für %1 x %2 Pixel").arg(c.width).arg(c.height));
    // Per column: libpng's row and previous row (up to 8 bytes a pixel each), the caller's row,
    // and a writer's row with libpng's rows for choosing filters.
    constexpr uint64_t bytesPerColumn = 2 * 8 + 3 + 3 + 5 * 3;
    const int64_t room = availableMemoryLimit();
    if (uint64_t(c.width) * bytesPerColumn > uint64_t(room))
        throw Exception(
            QStringLiteral("Die Datei '%1' kann nicht gelesen werden: für %2 Pixel je Zeile reicht der Speicher nicht")
                .arg(p.name)
                .arg(c.width));

    // The scan has moved the file to its end. Going back to byte 8, just behind the signature,
    // matches the 8 bytes png_set_sig_bytes() declares as already read.
    if (fseeko(p.file, 8, SEEK_SET) != 0)
        throw Exception(
            QStringLiteral("Die Datei '%1' kann nicht gelesen werden: %2").arg(p.name, systemReason(errno, true)));
    p.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &p.ctx, onError, onWarning, &p.ctx, onMalloc, onFree);
    if (!p.png)
        throw EOutOfResources();
    p.info = png_create_info_struct(p.png);
    p.endInfo = png_create_info_struct(p.png);
    if (!p.info || !p.endInfo)
        throw EOutOfResources();
    static const png_byte textChunks[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};
    guarded(
        p.png, p.ctx,
        [&] {
            png_init_io(p.png, p.file);
            png_set_sig_bytes(p.png, 8);
            png_set_user_limits(p.png, pngMaxSide, pngMaxSide);
            // A damaged chunk is a damaged file, ancillary ones (the view) included.
            png_set_crc_action(p.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
            // The text has been read already, all of it; libpng would keep only its first 1000.
            png_set_keep_unknown_chunks(p.png, PNG_HANDLE_CHUNK_NEVER, textChunks, 3);
            png_read_info(p.png, p.info);
        },
        [&](const QString &why) { p.refuse(why); });
}

PngReader::~PngReader() = default;

uint32_t PngReader::width() const noexcept
{
    return m_png->chunks.width;
}

uint32_t PngReader::height() const noexcept
{
    return m_png->chunks.height;
}

// readRgbRow() depends on this: no conversions are set up in libpng, so a row has 3 bytes a pixel
// only if the file itself is stored that way and not interlaced.
bool PngReader::isRgb8() const noexcept
{
    const PngChunks &c = m_png->chunks;
    return c.bitDepth == 8 && c.colorType == PNG_COLOR_TYPE_RGB && !c.interlaced;
}

// `rgb` must have room for width() * 3 bytes. Rows come from the top down, and going past the last
// one is an error.
void PngReader::readRgbRow(uint8_t *rgb)
{
    Png &p = *m_png;
    if (!isRgb8())
        p.refuse(QStringLiteral("keine 8-Bit-RGB-Zeilen"));
    if (p.rowsRead >= height())
        p.refuse(QStringLiteral("mehr Zeilen gelesen als das Bild hat"));
    guarded(
        p.png, p.ctx, [&] { png_read_row(p.png, rgb, nullptr); }, [&](const QString &why) { p.refuse(why); });
    ++p.rowsRead;
}

void PngReader::finish()
{
    Png &p = *m_png;
    // Makes a second call harmless; without it the trailing entries would be appended twice. The
    // flag is set last, so a failed finish() does not count.
    if (p.finished)
        return;
    // Rows begun are read to the end, so the image data is checked whole; a reader that took no
    // rows has what it asked for in the chunks.
    if (p.rowsRead > 0) {
        const auto refuse = [&](const QString &why) { p.refuse(why); };
        // Three bytes a column are enough, because rowsRead can be above 0 only after readRgbRow()
        // has accepted the picture as 8-bit RGB.
        std::vector<uint8_t> scratch(size_t(width()) * 3);
        for (; p.rowsRead < height(); ++p.rowsRead)
            guarded(
                p.png, p.ctx, [&] { png_read_row(p.png, scratch.data(), nullptr); }, refuse);
        guarded(
            p.png, p.ctx, [&] { png_read_end(p.png, p.endInfo); }, refuse);
    }
    p.entries += p.chunks.afterImage;
    p.finished = true;
}

// Holds the entries from before the pixels at first; those behind them are added by finish().
const QList<ViewEntry> &PngReader::entries() const noexcept
{
    return m_png->entries;
}

QString PngReader::displayName() const
{
    return m_png->name;
}

ViewRecord readViewFromPng(const QByteArray &path)
{
    try {
        const QString name = QFile::decodeName(path);
        uint64_t size = 0;
        OpenFile open{openRegularFile(path, name, size)};
        FileChunkSource source(open.file, size, name);
        return viewOfPngChunks(readPngChunks(source, name), name);
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

ViewRecord readViewFromPng(const QString &path)
{
    return readViewFromPng(QFile::encodeName(path));
}

void writePng(const QString &path, const QImage &image, const ViewRecord &record)
{
    try {
        OutputFile out(path, OutputFile::Targets::RegularFiles);
        if (image.isNull())
            throw writeFailure(out.displayName(), QStringLiteral("das Bild hat keine Pixel"));
        ViewRecord r = record;
        // The picture's own size replaces the record's and the band is dropped, since the image is
        // written whole and readers insist that view and header agree.
        r.width = uint32_t(image.width());
        r.height = uint32_t(image.height());
        r.band.reset();
        PngWriter writer(out, r);
        const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
        for (int y = 0; y < image.height(); ++y) {
            if (direct) {
                writer.writeRow(reinterpret_cast<const QRgb *>(image.constScanLine(y)));
            } else {
                // Other formats are converted one row at a time, which needs memory for a row
                // rather than for a second whole image.
                const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_RGB32);
                if (row.isNull())
                    throw EOutOfResources();
                writer.writeRow(reinterpret_cast<const QRgb *>(row.constScanLine(0)));
            }
        }
        // The count kept as text is used only when there is no numeric one. The last two branches
        // differ just in whether an undecided count goes along.
        if (!record.steps && !record.wideSteps.isEmpty())
            writer.finish(std::optional<QString>(record.wideSteps), record.undecided);
        else if (record.undecided)
            writer.finish(record.steps ? std::optional<QString>(QString::number(*record.steps)) : std::nullopt,
                          record.undecided);
        else
            writer.finish(record.steps);
        // Comes after finish(), so an error in a row or in the trailing chunks leaves the output
        // uncommitted.
        out.commit();
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

// The returned function captures `this`, so the StreamedPng must outlive it and stay in place. It
// ignores the row number, so rows have to arrive in order from the top. Nothing is thrown to the
// caller: the first exception is kept, the stop flag is set if there is one, and later rows are
// dropped.
RowSink StreamedPng::sink()
{
    return [this](uint32_t, const QRgb *pixels) {
        if (!m_out || m_fault)
            return;
        try {
            writer().writeRow(pixels);
        } catch (...) {
            m_fault = std::current_exception();
            if (m_stop)
                m_stop->store(true);
        }
    };
}

// To be called before finish(), which does not look at the fault itself and would complain about
// missing rows instead of giving the real reason.
void StreamedPng::rethrowFault() const
{
    if (m_fault)
        std::rethrow_exception(m_fault);
}

PngWriter &StreamedPng::writer()
{
    // Created on first use, so the header and leading texts go out with the first row and not
    // earlier.
    if (!m_writer)
        m_writer = std::make_unique<PngWriter>(*m_out, m_record);
    return *m_writer;
}

void StreamedPng::finish(std::optional<int64_t> steps)
{
    // Without an output there is nothing to finish, and callers need not tell the two cases apart.
    // Otherwise the commit follows only if the writer ended the PNG without throwing.
    if (!m_out)
        return;
    writer().finish(steps);
    m_out->commit();
}

void StreamedPng::finish(const std::optional<QString> &steps, std::optional<int64_t> undecided)
{
    if (!m_out)
        return;
    writer().finish(steps, undecided);
    m_out->commit();
}

} // namespace mb
