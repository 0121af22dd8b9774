#pragma once

#include "ViewRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>

namespace mb {

// Bytes of a PNG in order: a regular file or a buffer. read() and skip() throw mb::Exception
// naming the file when it ends early or cannot be read.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    virtual void read(void *to, uint32_t size) = 0;
    virtual void skip(uint32_t size) = 0;
    virtual uint64_t remaining() const = 0;
};

class FileChunkSource : public ChunkSource {
public:
    // `file` open for reading at its start; `size` its length from fstat.
    FileChunkSource(FILE *file, uint64_t size, QString name);
    void read(void *to, uint32_t size) override;
    void skip(uint32_t size) override;
    uint64_t remaining() const override { return m_size - m_offset; }

private:
    FILE *m_file;
    uint64_t m_size;
    uint64_t m_offset = 0;
    QString m_name;
};

class BufferChunkSource : public ChunkSource {
public:
    BufferChunkSource(QByteArray bytes, QString name);
    void read(void *to, uint32_t size) override;
    void skip(uint32_t size) override;
    uint64_t remaining() const override { return uint64_t(m_bytes.size()) - m_offset; }

private:
    QByteArray m_bytes;
    uint64_t m_offset = 0;
    QString m_name;
};

// What a PNG says beside its pixels, read chunk by chunk without decoding the image data, so the
// time and memory it takes follow the file's text, never the size its header claims.
struct PngChunks {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    bool interlaced = false;
    uint64_t imageDataBytes = 0;  // the compressed pixels, all IDAT chunks together
    QList<ViewEntry> beforeImage; // text chunks before the pixels
    QList<ViewEntry> afterImage;  // and after them
};

// All text chunks together may hold this much (compressed ones counted unpacked).
inline constexpr uint32_t pngTextLimit = 32u << 20;

// Reads a PNG from its signature to its IEND: every chunk's CRC except the skipped image data's,
// the header's fields, the order of the critical chunks, and every tEXt, zTXt and iTXt chunk.
// A malformed text chunk under a key of this program ("Mandelbrot ...") is refused, one under
// another key ignored. Throws mb::Exception naming `name` ("Die Datei 'NAME' ist keine ...").
PngChunks readPngChunks(ChunkSource &source, const QString &name);

// The view the chunks carry; its size must be the picture's (a strip's: its band's rows).
ViewRecord viewOfPngChunks(const PngChunks &chunks, const QString &name);

// The view of a PNG held in memory, checked as readViewFromPng checks a file's.
ViewRecord viewFromPngBytes(const QByteArray &bytes, const QString &name);

} // namespace mb
