#include "Commands.h"

#include "Colouring.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "Palette.h"
#include "PngFile.h"
#include "Progress.h"
#include "Render.h"
#include "SystemMemory.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace mbcli {

int render(const Job &job)
{
    if (job.width < 0 || job.height < 0)
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};
    const uint32_t rows = job.record.band ? job.record.band->rows() : uint32_t(job.height);
    qsizetype columnBytes = 0;
    const bool smooth = !job.record.colouring.isEmpty();
    if (__builtin_mul_overflow(qsizetype(job.width),
                               mb::pngStreamBytesPerColumn(job.threads, rows, uint32_t(job.width), smooth),
                               &columnBytes) ||
        columnBytes > mb::availableMemoryLimit())
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};

    auto palette = std::make_unique<mb::Palette>();
    mb::fillScheme(*palette, job.record.scheme);
    // The colouring as the record carries it, so that --from renders the same bytes.
    std::unique_ptr<mb::SmoothColouring> colours;
    if (smooth)
        colours = std::make_unique<mb::SmoothColouring>(
            mb::parseColouring(job.record.colouring, QStringLiteral("--colouring")));
    const mb::RenderInput input{job.record.texts, job.record.limit, job.record.format(), palette.get(), colours.get()};

    std::unique_ptr<mb::OutputFile> out;
    if (job.out)
        (out = std::make_unique<mb::OutputFile>(bytes(*job.out)))->check();
    std::atomic<bool> stop{false};
    mb::StreamedPng picture(out.get(), job.record, &stop);

    Progress progress("Zeilen");
    mb::RenderOptions options;
    options.countSteps = true;
    options.threads = job.threads;
    options.stop = &stop;
    options.progress = [&](int done, int total) { progress(done, total); };
    const mb::RowSink sink = picture.sink();
    const mb::RowBand band = job.record.band ? mb::RowBand{job.record.band->first, job.record.band->last + 1}
                                             : mb::RowBand{0, uint32_t(std::max(job.height, 0))};
    mb::RenderState state;
    int64_t steps = 0;
    // However the render ends, the progress line goes first; a write fault, which stopped the
    // render, is what the user is told.
    const auto settle = [&] {
        progress.clear();
        picture.rethrowFault();
    };
    try {
        steps = mb::renderRows(state, job.width, job.height, band, input, options, sink);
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
    printSteps(steps, job.out && mb::OutputFile::isStandardOutput(bytes(*job.out)));
    picture.finish(steps);
    return 0;
}

} // namespace mbcli
