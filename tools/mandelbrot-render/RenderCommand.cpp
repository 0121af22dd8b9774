#include "Commands.h"

#include "Arithmetic.h"

#include "Exceptions.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "Progress.h"
#include "Render.h"
#include "SystemMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

namespace mbcli {

// The one render command: the job's arithmetic computes the rows; the checks before anything is
// computed, the progress, the streaming into the PNG and the printed total are the same for both.
int render(const Job &job)
{
    if (job.width < 0 || job.height < 0)
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};
    const std::unique_ptr<Arithmetic> arithmetic = arithmeticFor(job);
    // Everything that can be refused is, before the first point (and a reference orbit): the
    // memory of the rows in flight and the output file.
    const std::optional<qsizetype> streamBytes = arithmetic->streamBytes();
    if (!streamBytes || *streamBytes > mb::availableMemoryLimit())
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};
    std::unique_ptr<mb::OutputFile> out;
    if (job.out)
        (out = std::make_unique<mb::OutputFile>(bytes(*job.out)))->check();
    if (!job.note.empty()) {
        std::fprintf(stderr, "%s: %s\n", programName, job.note.c_str());
        std::fflush(stderr);
    }

    std::atomic<bool> stop{false};
    mb::StreamedPng picture(out.get(), job.record, &stop);
    Progress progress("Zeilen");
    mb::RenderOptions options;
    options.threads = job.threads;
    options.stop = &stop;
    options.preparing = [&](int64_t done, int64_t total) { progress("Referenzbahn, Schritt", done, total); };
    options.progress = [&](int done, int total) { progress("Zeilen", done, total); };
    const mb::RowBand band = job.record.band ? mb::RowBand{job.record.band->first, job.record.band->last + 1}
                                             : mb::RowBand{0, uint32_t(std::max(job.height, 0))};
    Totals totals;
    // However the render ends, the progress line goes first; a write fault, which stopped the
    // render, is what the user is told.
    const auto settle = [&] {
        progress.clear();
        picture.rethrowFault();
    };
    try {
        totals = arithmetic->render(band, options, picture.sink());
    } catch (const mb::EMathError &e) {
        settle();
        // A zero size is the size's fault; any other is the view's.
        const bool sizeFault = job.width <= 0 || job.height <= 0;
        throw RunFault{(sizeFault ? job.sizeText : job.viewText) + ": " + e.what()};
    } catch (...) {
        settle();
        throw;
    }
    settle();
    // The render is done: its total is shown even when the file cannot be completed.
    const bool toError = job.out && mb::OutputFile::isStandardOutput(bytes(*job.out));
    printLines("steps " + totals.steps + "\n" +
                   (totals.undecided ? "undecided " + std::to_string(*totals.undecided) + "\n" : std::string()),
               toError);
    if (totals.undecided)
        picture.finish(std::optional<QString>(QString::fromStdString(totals.steps)), int64_t(*totals.undecided));
    else
        picture.finish(totals.narrow);
    return 0;
}

} // namespace mbcli
