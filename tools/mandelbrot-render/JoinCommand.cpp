#include "Commands.h"

#include "Exceptions.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "Progress.h"
#include "Strips.h"
#include "Version.h"

#include <algorithm>
#include <cstdio>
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
        // The whole view, the step total after the pixels included, from the chunks alone.
        Strip s{name, reader.displayName(), mb::readViewFromPng(bytes(name))};
        mb::checkIsStrip({s.shown, s.record});
        if (!reader.isRgb8() || reader.width() != s.record.width || reader.height() != s.record.band->rows())
            throw mb::Exception(
                QStringLiteral(
                    "Die Datei '%1' ist kein Streifen dieses Programms: ihr Bild passt nicht zu ihrer Ansicht")
                    .arg(s.shown));
        strips.push_back(std::move(s));
    }
    std::vector<mb::StripFile> files;
    for (const Strip &s : strips)
        files.push_back({s.shown, s.record});
    // Every fault of the strips' views is found before the output is touched.
    mb::orderStrips(files);
    // A deep view's total may pass 2^63 - 1: it is summed wider and written as text.
    const bool deep = !files.front().record.precision.isEmpty();
    const int64_t total = deep ? 0 : mb::stripsTotal(files);
    const QString deepTotal = deep ? mb::deepStripsTotal(files) : QString();
    const std::optional<int64_t> undecided = deep ? mb::deepStripsUndecided(files) : std::nullopt;
    // The same order for the names, which the files are read by.
    std::stable_sort(strips.begin(), strips.end(),
                     [](const Strip &a, const Strip &b) { return a.record.band->first < b.record.band->first; });

    mb::ViewRecord whole = strips.front().record;
    whole.band.reset();
    whole.steps.reset();
    whole.undecided.reset();
    whole.version = QString::fromLatin1(mb::programVersion);
    mb::OutputFile out(bytes(outName));
    mb::PngWriter writer(out, whole);
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(whole.width) * 3);
    } catch (const std::bad_alloc &) {
        throw mb::EOutOfResources();
    }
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
    }
    progress.clear();
    if (deep)
        writer.finish(std::optional<QString>(deepTotal), undecided);
    else
        writer.finish(total);
    out.commit();
    // Only a join that wrote its picture tells its total.
    if (deep) {
        const bool toError = mb::OutputFile::isStandardOutput(bytes(outName));
        printSteps(deepTotal.toStdString(), toError);
        if (undecided) {
            std::fprintf(toError ? stderr : stdout, "undecided %lld\n", static_cast<long long>(*undecided));
            std::fflush(toError ? stderr : stdout);
        }
    } else
        printSteps(total, mb::OutputFile::isStandardOutput(bytes(outName)));
    return 0;
}

} // namespace mbcli
