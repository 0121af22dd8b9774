/*
 * Computes a job's rows behind one interface, either with the extended kernel or with the deep
 * engine, and arithmeticFor picks between them by the record's precision text. Construction
 * prepares palette and colouring, and for the deep engine also makes the refusals, so a bad bound
 * or too large an orbit shows before any row exists. streamBytes() then estimates the memory of
 * the streaming rows, and render() sends a band into the sink and returns the totals. Both classes
 * keep a reference to the job, so the job has to outlive them.
 */
#include "Arithmetic.h"

#include "Colouring.h"
#include "DeepEngine.h"
#include "DeepSource.h"
#include "Exceptions.h"
#include "Palette.h"
#include "PngFile.h"
#include "RowSource.h"
#include "SystemMemory.h"

namespace mbcli {

namespace {

// The extended kernel through renderBand, as the window renders.
class ExtendedArithmetic : public Arithmetic {
public:
    // m_colours stays null for an empty colouring text; render() hands that null on, and the
    // scheme's palette colours the picture.
    explicit ExtendedArithmetic(const Job &job) : m_job(job)
    {
        mb::fillScheme(m_palette, job.record.scheme);
        // The colouring as the record carries it, so that --from renders the same bytes.
        if (!job.record.colouring.isEmpty())
            m_colours = std::make_unique<mb::SmoothColouring>(
                mb::parseColouring(job.record.colouring, QStringLiteral("--colouring")));
    }

    std::optional<qsizetype> streamBytes() const override
    {
        const mb::ViewRecord &r = m_job.record;
        const uint32_t rows = r.band ? r.band->rows() : uint32_t(m_job.height);
        qsizetype bytes = 0;
        // The product is checked because a wide picture can exceed qsizetype; an empty result
        // tells the caller that no memory size can hold it.
        if (__builtin_mul_overflow(qsizetype(m_job.width),
                                   mb::pngStreamBytesPerColumn(m_job.threads, rows, uint32_t(m_job.width),
                                                               !r.colouring.isEmpty(), r.supersample),
                                   &bytes))
            return std::nullopt;
        return bytes;
    }

    Totals render(mb::RowBand band, const mb::RenderOptions &options, const mb::RowSink &sink) override
    {
        const mb::ViewRecord &r = m_job.record;
        const mb::RenderInput input{r.texts, r.limit, r.format(), &m_palette, m_colours.get()};
        // A copy of the caller's options, since step counting and the samples per axis come from
        // this job and not from the caller.
        mb::RenderOptions counted = options;
        counted.countSteps = true;
        counted.supersample = r.supersample;
        mb::RenderState state;
        const int64_t steps = mb::renderRows(state, m_job.width, m_job.height, band, input, counted, sink);
        return {std::to_string(steps), steps, std::nullopt};
    }

private:
    const Job &m_job;
    mb::Palette m_palette;
    std::unique_ptr<mb::SmoothColouring> m_colours;
};

// Indexed by InputError::field, so the order has to stay that of the bounds in deep::Texts as
// filled below.
const char *const fieldNames[] = {"xmin", "xmax", "ymax", "ymin"};

// The deep engine as a source of rows for renderSource.
class DeepArithmetic : public Arithmetic {
public:
    DeepArithmetic(const Job &job, std::shared_ptr<const mb::deep::Reference> *shared) : m_job(job), m_shared(shared)
    {
        const mb::ViewRecord &r = job.record;
        mb::deep::Texts texts;
        std::string *t[] = {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin};
        const QString *q[] = {&r.texts.xmin, &r.texts.xmax, &r.texts.ymax, &r.texts.ymin};
        for (int i = 0; i < 4; ++i)
            *t[i] = QString(*q[i]).replace(r.separator, u'.').toStdString();
        // Bands only: the counts do not depend on the reference, the norms of smooth colours do.
        std::shared_ptr<const mb::deep::Reference> reuse;
        if (shared && r.colouring.isEmpty())
            reuse = *shared;
        // Anti-aliased: the engine computes the grid of the samples, N times the picture's size.
        const uint64_t n = uint64_t(r.supersample);
        // Multiplied in 64 bits so the test itself cannot wrap. A width of 2147483647 with 2
        // samples gives 4294967294 and passes; with 3 samples it is refused. The products passed
        // to the engine below therefore fit uint32_t.
        if (uint64_t(r.width) * n >= UINT32_MAX || uint64_t(r.height) * n >= UINT32_MAX)
            throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};
        try {
            m_engine = std::make_unique<mb::deep::Engine>(texts, uint32_t(r.width * n), uint32_t(r.height * n), r.limit,
                                                          mb::deep::EngineOptions{}, reuse);
        } catch (const mb::deep::InputError &e) {
            // A negative field means the fault belongs to no single bound, so the message then
            // names only where the bounds came from.
            throw UsageError{job.boundsWhere + ": " + (e.field >= 0 ? std::string(fieldNames[e.field]) + ": " : "") +
                             e.message};
        }
        // A reused orbit is already in memory and needs no check. Otherwise both handles to the
        // old one are dropped before the available memory is read, so that what they free can
        // count for the new one.
        if (!m_engine->reusesReference()) {
            reuse.reset();
            if (shared)
                shared->reset(); // its memory back before the new one is made
            // An orbit up to the limit has limit + 1 entries, counting its start: a limit of 50
            // takes 51 times the bytes per step.
            const int64_t reference = int64_t(m_engine->referenceBytesPerStep()) * (int64_t(r.limit) + 1),
                          available = mb::availableMemoryLimit();
            if (reference > available)
                throw RunFault{"--limit " + std::to_string(r.limit) + ": " + utf8(mb::EOutOfResources().message())};
            // What the first orbit leaves over is the budget for references the engine makes later
            // during the render.
            m_engine->limitLaterReferenceBytes(available - reference);
        }

        mb::fillScheme(m_palette, r.scheme);
        // The colouring as the record carries it, so that --from renders the same bytes.
        if (!r.colouring.isEmpty()) {
            m_smooth = mb::parseColouring(r.colouring, QStringLiteral("--colouring"));
            m_smooth->gradient.prepareCells();
        }
    }

    std::optional<qsizetype> streamBytes() const override
    {
        const uint32_t w = m_job.record.width, h = m_job.record.height;
        const uint32_t first = m_job.record.band ? m_job.record.band->first : 0;
        const uint32_t end = m_job.record.band ? m_job.record.band->last + 1 : h;
        // A band that reaches the bottom edge counts one row more. For a height of 500 the whole
        // picture takes 501 rows, while the band 100..199 takes 100. The width is likewise counted
        // as w + 1 below.
        const uint32_t sampleRows = (end == h ? h + 1 : end) - first;
        qsizetype bytes = 0;
        if (__builtin_mul_overflow(
                qsizetype(w) + 1,
                mb::sourceStreamBytesPerColumn(m_job.threads, sampleRows, w, m_job.record.supersample) +
                    mb::pngWriterBytesPerColumn(),
                &bytes))
            return std::nullopt;
        return bytes;
    }

    Totals render(mb::RowBand band, const mb::RenderOptions &options, const mb::RowSink &sink) override
    {
        const int64_t schemeMax = mb::schemeLimits(m_job.record.scheme).max;
        const int64_t limit = m_job.record.limit;
        const mb::SourceColour colour = [&](const mb::SourcePoint &p) {
            return m_smooth ? mb::smoothColourOfNorm(p.count, p.norm, limit, *m_smooth)
                            : mb::bandColour(p, m_palette, schemeMax, limit);
        };
        mb::RowConsumer to;
        to.sink = sink;
        mb::DeepSource source(*m_engine);
        mb::SourceTotals totals;
        mb::RenderOptions sampled = options;
        sampled.supersample = m_job.record.supersample;
        mb::renderSource(source, m_job.record.width, m_job.record.height, band, colour, sampled, to, totals);
        // Reached only when renderSource returns. After a throw the caller's pointer stays as the
        // constructor left it, either the reused reference or null.
        if (m_shared)
            *m_shared = m_engine->reference();
        // The total goes out as text only, with the narrow field left empty, because a deep sum
        // can be wider than 64 bits.
        return {mb::deep::decimalText(totals.steps), std::nullopt, totals.undecided};
    }

private:
    const Job &m_job;
    std::shared_ptr<const mb::deep::Reference> *m_shared;
    std::unique_ptr<mb::deep::Engine> m_engine;
    mb::Palette m_palette;
    std::optional<mb::ColourSettings> m_smooth;
};

} // namespace

std::unique_ptr<Arithmetic> arithmeticFor(const Job &job, std::shared_ptr<const mb::deep::Reference> *shared)
{
    // Any precision text other than the deep one, the empty one included, gets the extended
    // kernel, which has no use for `shared`.
    if (job.record.precision == QLatin1String(mb::precisionDeep))
        return std::make_unique<DeepArithmetic>(job, shared);
    return std::make_unique<ExtendedArithmetic>(job);
}

} // namespace mbcli
