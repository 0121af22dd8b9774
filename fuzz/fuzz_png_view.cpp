// The view of a PNG read chunk by chunk, from memory and from a file: any bytes give a view or a
// German message naming the file, never a crash, a hang or memory sized from the header. Both ways
// agree, and a view read round-trips through the text form.

#include "Exceptions.h"
#include "FuzzSupport.h"
#include "PngChunks.h"
#include "PngFile.h"
#include "ViewRecord.h"

#include <QByteArray>
#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <optional>

namespace {

struct Outcome {
    std::optional<mb::ViewRecord> record;
    QString message;
};

template <class Read> Outcome outcomeOf(Read &&read)
{
    Outcome o;
    try {
        o.record = read();
    } catch (const mb::Exception &e) {
        o.message = e.message();
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const int fd = memfd_create("fuzz.png", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        mbfuzz::fail("cannot set up the file", QString());
    static const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const QString name = QFile::decodeName(path);

    const Outcome fromMemory = outcomeOf([&] { return mb::viewFromPngBytes(bytes, name); });
    const Outcome fromFile = outcomeOf([&] { return mb::readViewFromPng(path); });
    if (fromMemory.message != fromFile.message || fromMemory.record.has_value() != fromFile.record.has_value() ||
        (fromMemory.record && !(*fromMemory.record == *fromFile.record)))
        mbfuzz::fail("memory and file disagree", fromMemory.message, fromFile.message.toStdString());
    if (!fromMemory.message.isEmpty() && !fromMemory.message.contains(name))
        mbfuzz::fail("a message that does not name the file", fromMemory.message);
    if (fromMemory.record) {
        const QString text = mb::formatViewText(*fromMemory.record);
        if (!(mb::parseViewText(text) == *fromMemory.record))
            mbfuzz::fail("the view does not round-trip through its text form", text);
    }
    return 0;
}
