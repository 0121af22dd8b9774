#pragma once

// The arithmetic of a picture on the command line: what computes the rows of a job, the extended
// kernel (renderBand) or the deep engine (a source of rows for renderSource). Everything around it,
// the checks before the render, the progress, the streaming into a PNG and the printed total, is
// the one render command's (RenderCommand.cpp).

#include "Arguments.h"

#include "Render.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mb::deep {
struct Reference;
}

namespace mbcli {

struct Totals {
    std::string steps;                 // the step total's decimal digits
    std::optional<int64_t> narrow;     // the extended total, as the record carries it
    std::optional<uint64_t> undecided; // the deep engine's undecided points
};

class Arithmetic {
public:
    virtual ~Arithmetic() = default;
    // The memory the job's rows take while they stream into a PNG; nothing when it is past any size.
    virtual std::optional<qsizetype> streamBytes() const = 0;
    // The rows of `band` of the job's picture into `sink`, in order. RenderOptions::preparing reports
    // an arithmetic's preparation (the deep engine's reference orbit), progress its rows.
    virtual Totals render(mb::RowBand band, const mb::RenderOptions &options, const mb::RowSink &sink) = 0;
};

// The arithmetic the job's record names: the deep engine for a deep record, else the extended kernel.
// The deep engine refuses bounds it cannot take (UsageError naming job.boundsWhere) and a reference
// orbit past the memory (RunFault naming --limit) before anything is computed.
// `shared` (a film's frames): a reference of an earlier deep view that the deep engine takes where it
// serves (band colours only: smooth colours take the view's own), and that it leaves there, the
// reference it used, once render() is done; the memory check of a reference is made only for a
// new one, after the old one is let go.
std::unique_ptr<Arithmetic> arithmeticFor(const Job &job, std::shared_ptr<const mb::deep::Reference> *shared = nullptr);

} // namespace mbcli
