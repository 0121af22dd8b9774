#pragma once

#include "Render.h"
#include "ViewRecord.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace mb {

class OutputFile;

// Streams a picture into an 8-bit RGB PNG through libpng: the header and the view before the
// pixels, the rows in order, the step total after them (it is known only once the last row is
// done). Colours are written exactly, with no gamma or colour-space chunk. Knows nothing of
// rendering. Failures throw mb::Exception (a full disk with the system's reason,
// EOutOfResources when memory runs out).
// The memory a render of `rows` pixel rows streamed into a PNG takes for each column: the render's
// own (on its rows and the grid's closing sample row at most; with a colouring also the last
// |z|^2), the PNG row and libpng's rows for
// choosing filters, for a picture `width` wide. Checked against the free memory before a poster or
// strip starts. With `supersample` N each pixel is the mean of N x N samples.
qsizetype pngStreamBytesPerColumn(int threads, uint32_t rows, uint32_t width, bool colours = false,
                                  int supersample = 1);
// The writer's own part of that: its rows, for each column.
qsizetype pngWriterBytesPerColumn();

class PngWriter {
public:
    // `record` gives the size (width x height for a whole picture, the band's rows for a strip).
    PngWriter(OutputFile &out, const ViewRecord &record);
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    uint32_t width() const noexcept { return m_width; }
    uint32_t height() const noexcept { return m_height; }

    void writeRow(const QRgb *pixels);    // width values 0xffRRGGBB
    void writeRgbRow(const uint8_t *rgb); // width x 3 bytes
    // After the last row: the step total (when counted) and the end of the file. Does not commit.
    void finish(std::optional<int64_t> steps);
    // A total as decimal text (deep totals pass 2^63), and a deep view's count of undecided points.
    void finish(const std::optional<QString> &steps, std::optional<int64_t> undecided = std::nullopt);

private:
    struct Png;
    std::unique_ptr<Png> m_png;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_rowsWritten = 0;
    ViewRecord m_record;
};

// A picture streamed into `out` (none: the rows go nowhere) as a render hands its rows over: the
// writer is made with the first row, a write fault is kept and raises `stop`, so that the render
// ends as a stop ends it, and finish() completes the file with its totals and puts it in place.
class StreamedPng {
public:
    StreamedPng(OutputFile *out, const ViewRecord &record, std::atomic<bool> *stop)
        : m_out(out), m_record(record), m_stop(stop)
    {
    }
    RowSink sink();
    bool failed() const { return bool(m_fault); }
    void rethrowFault() const; // the write fault, if there was one
    void finish(std::optional<int64_t> steps);
    void finish(const std::optional<QString> &steps, std::optional<int64_t> undecided);

private:
    PngWriter &writer();
    OutputFile *m_out;
    const ViewRecord &m_record;
    std::atomic<bool> *m_stop;
    std::unique_ptr<PngWriter> m_writer;
    std::exception_ptr m_fault;
};

// Reads a PNG row by row. Opening reads every chunk but the pixels (PngChunks.h) and refuses a
// header whose rows the image data cannot hold or the free memory cannot take; entries() has the
// text chunks before the pixels until finish(), then all. Only regular files are read. Failures
// throw mb::Exception naming the file.
class PngReader {
public:
    explicit PngReader(const QByteArray &path); // the name's bytes as the system has them
    ~PngReader();
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    uint32_t width() const noexcept;
    uint32_t height() const noexcept;
    // 8 bits per channel RGB without interlacing: what this program writes, the one layout
    // readRgbRow takes.
    bool isRgb8() const noexcept;
    void readRgbRow(uint8_t *rgb); // width x 3 bytes
    void finish();                 // reads past any rows left and the chunks after them
    const QList<ViewEntry> &entries() const noexcept;
    QString displayName() const;

private:
    struct Png;
    std::unique_ptr<Png> m_png;
};

// The view of a PNG this program wrote, read from its chunks alone: the pixels are skipped, so it
// takes the same time for any picture size. A file that cannot be read, is no regular file, is no
// PNG or carries no valid view throws mb::Exception with a German message saying why.
ViewRecord readViewFromPng(const QByteArray &path);
ViewRecord readViewFromPng(const QString &path);

// Writes `image` (any format; converted row by row) as a PNG carrying `record` (its size is set
// from the image), replacing the file as OutputFile describes. For the window: the name must be a
// regular file or none yet (OutputFile::Targets::RegularFiles).
void writePng(const QString &path, const QImage &image, const ViewRecord &record);

} // namespace mb
