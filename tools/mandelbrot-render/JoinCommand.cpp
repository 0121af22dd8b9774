#include "Commands.h"

#include "Exceptions.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "Progress.h"
#include "Strips.h"
#include "Version.h"

#include <algorithm>
#include <new>

namespace mbcli {

namespace {

struct Strip {
    std::string name;
    QString shown;
    mb::ViewRecord record;
};

} // namespace

int join(const std::vector<std::string> &names, const std::string &outName)
{
    std::vector<Strip> strips;
    for (const std::string &name : names) {
        mb::PngReader reader(bytes(name));
        Strip s{name, reader.displayName(),
                mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(reader.displayName()))};
        mb::checkIsStrip({s.shown, s.record});
        if (!reader.isRgb8() || reader.width() != s.record.width || reader.height() != s.record.band->rows())
            throw mb::Exception(
                QStringLiteral(
                    "Die Datei '%1' ist kein Streifen dieses Programms: ihr Bild passt nicht zu ihrer Ansicht")
                    .arg(s.shown));
        if (!strips.empty())
            mb::checkSamePicture({strips.front().shown, strips.front().record}, {s.shown, s.record});
        strips.push_back(std::move(s));
    }
    std::vector<mb::StripFile> files;
    for (const Strip &s : strips)
        files.push_back({s.shown, s.record});
    mb::orderStrips(files);
    // The same order for the names, which the files are read by.
    std::stable_sort(strips.begin(), strips.end(),
                     [](const Strip &a, const Strip &b) { return a.record.band->first < b.record.band->first; });

    mb::ViewRecord whole = strips.front().record;
    whole.band.reset();
    whole.steps.reset();
    whole.version = QString::fromLatin1(mb::programVersion);
    mb::OutputFile out(bytes(outName));
    mb::PngWriter writer(out, whole);
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(whole.width) * 3);
    } catch (const std::bad_alloc &) {
        throw mb::EOutOfResources();
    }
    int64_t total = 0;
    bool counted = true;
    Progress progress("Zeilen");
    int64_t done = 0;
    for (const Strip &s : strips) {
        mb::PngReader reader(bytes(s.name));
        for (uint32_t y = 0; y < s.record.band->rows(); ++y) {
            reader.readRgbRow(row.data());
            writer.writeRgbRow(row.data());
            progress(++done, whole.height);
        }
        reader.finish();
        const mb::ViewRecord full =
            mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(s.shown));
        if (!full.steps || __builtin_add_overflow(total, *full.steps, &total))
            counted = false;
    }
    progress.clear();
    if (counted)
        printSteps(total, mb::OutputFile::isStandardOutput(bytes(outName)));
    writer.finish(counted ? std::optional<int64_t>(total) : std::nullopt);
    out.commit();
    return 0;
}

} // namespace mbcli
