// A strip as the join reads it through files/: the header and chunks on opening (with the checks
// of the image data's size and the free memory), the view of its entries, every row through
// libpng, then the chunks after the pixels. Any bytes end in a German message or a strip, never a
// crash or memory sized from the header alone. (The join's own checks between strips, the band
// and the view of the first strip, live with the command line.)

#include "Exceptions.h"
#include "FuzzSupport.h"
#include "PngFile.h"
#include "ViewRecord.h"

#include <QByteArray>
#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int fd = memfd_create("strip.png", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        mbfuzz::fail("cannot set up the file", QString());
    static const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const QString name = QFile::decodeName(path);
    try {
        mb::PngReader reader(path);
        const mb::ViewRecord record = mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(name));
        if (reader.isRgb8() && uint64_t(reader.width()) * reader.height() <= 1u << 20) {
            std::vector<uint8_t> row(size_t(reader.width()) * 3);
            for (uint32_t y = 0; y < reader.height(); ++y)
                reader.readRgbRow(row.data());
        }
        reader.finish();
        mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(name));
        (void)record;
    } catch (const mb::Exception &e) {
        if (!e.message().contains(name) && e.message() != mb::EOutOfResources().message())
            mbfuzz::fail("a message that does not name the file", e.message());
    }
    return 0;
}
