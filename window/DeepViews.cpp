#include "DeepViews.h"

#include "DeepEngine.h"
#include "Exceptions.h"
#include "Handler.h"
#include "SystemMemory.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace mb {

namespace {

// How often the window's thread looks at the workers: the caption and the rows done.
constexpr auto reportInterval = std::chrono::milliseconds(40);
constexpr QRgb undecidedColour = 0xff808080;

// Palette index of a count below the limit; counts past the scheme's largest limit wrap as on the
// command line (only views opened from elsewhere have such limits).
std::size_t colourIndex(int64_t count, int64_t schemeMax)
{
    return count <= schemeMax ? std::size_t(count) : std::size_t(1 + (count - 1) % schemeMax);
}

// Runs `work` on a thread of its own while the calling thread reports every 40 ms; returns as soon
// as the work is done and rethrows what it threw.
void runReporting(const std::function<void()> &work, const std::function<void()> &report)
{
    std::exception_ptr fault;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            fault = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, reportInterval, [&] { return done; })) {
            lock.unlock();
            if (report)
                report();
            lock.lock();
        }
    }
    worker.join();
    if (fault)
        std::rethrow_exception(fault);
}

// The sample rows computed at a time: a few for each worker.
uint32_t bandFor(unsigned threads)
{
    return std::max<uint32_t>(1, threads * 4);
}

} // namespace

DeepViews::DeepViews(TForm1 *form) : QObject(form), m_form(form)
{
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    // Before the views as files, which stay the menu's last entries.
    BeliebigeGenauigkeit1 = new QAction(QStringLiteral("Beliebige Genauigkeit"), ansicht);
    BeliebigeGenauigkeit1->setCheckable(true);
    BeliebigeGenauigkeit1->setChecked(false);
    QAction *before = nullptr;
    for (QAction *a : ansicht->actions())
        if (a->isSeparator()) {
            before = a;
            break;
        }
    ansicht->insertAction(before, BeliebigeGenauigkeit1);
    Iterationsgrenze1 = new QAction(ansicht);
    Iterationsgrenze1->setCheckable(true);
    ansicht->insertAction(before, Iterationsgrenze1);
    showLimit();
    connect(BeliebigeGenauigkeit1, &QAction::toggled, this, [this](bool on) {
        if (!on)
            m_reference.reset(); // its memory back while the extended engine draws
        showLimit();
    });
    connectHandler(Iterationsgrenze1, &QAction::triggered, this, &DeepViews::Iterationsgrenze1Click);
    // The user's scroll bar (or a view's limit it takes) sets the limit again.
    form->ScrollBar1->onChange = [previous = form->ScrollBar1->onChange, this] {
        if (previous)
            previous();
        m_limit.reset();
        showLimit();
    };
    form->setViewArithmetic(this);
    connect(form, &TForm1::screenRenderStarting, this, &DeepViews::screenRenderStarting);
    connect(form, &TForm1::screenRenderCompleted, this, &DeepViews::screenRenderEnded);
    connect(form, &TForm1::screenRenderStopped, this, &DeepViews::screenRenderEnded);
}

void DeepViews::setActive(bool on)
{
    BeliebigeGenauigkeit1->setChecked(on);
}

void DeepViews::showLimit()
{
    Iterationsgrenze1->setEnabled(active());
    Iterationsgrenze1->setChecked(m_limit.has_value());
    Iterationsgrenze1->setText(m_limit ? QStringLiteral("Iterationsgrenze %1 …").arg(*m_limit)
                                       : QStringLiteral("Iterationsgrenze …"));
}

void DeepViews::Iterationsgrenze1Click(QObject *)
{
    showLimit(); // the entry's check mark shows whether a limit is fixed, not the click
    bool ok = false;
    const int value = QInputDialog::getInt(
        m_form, QStringLiteral("Iterationsgrenze"),
        QStringLiteral("Höchstzahl der Schritte je Punkt in tiefen Ansichten (2 bis %1):").arg(deep::maxLimit),
        limit(m_form->ScrollBar1->position()), 2, int(deep::maxLimit), 1, &ok);
    if (!ok)
        return;
    m_limit = value;
    showLimit();
}

void DeepViews::takeLimit(int32_t limit, bool deep)
{
    m_form->ScrollBar1->setPosition(limit);
    if (deep && m_form->ScrollBar1->position() != limit)
        m_limit = limit;
    else
        m_limit.reset();
    showLimit();
}

bool DeepViews::active() const
{
    return BeliebigeGenauigkeit1->isChecked();
}

void DeepViews::screenRenderStarting()
{
    m_reading = m_form->boundTexts();
    m_grid.reset();
}

void DeepViews::screenRenderEnded()
{
    try {
        m_grid = deepview::Grid{deepview::readBounds(m_reading, unit1().numberFormat), m_form->Image1->width(),
                                m_form->Image1->height()};
    } catch (const Exception &) {
        m_grid.reset(); // an extended view whose texts the deep reading refuses: no exact gestures
    }
}

const deepview::Grid &DeepViews::grid() const
{
    if (!m_grid)
        throw Exception(QStringLiteral("Die Grenzen des Bildes lassen sich nicht genau lesen"));
    return *m_grid;
}

std::unique_ptr<deep::Engine> DeepViews::engineFor(const RenderInput &input, uint32_t w, uint32_t h,
                                                   std::shared_ptr<const deep::Reference> reuse)
{
    const NumberFormat format = input.format;
    const deep::Texts texts{
        deepview::engineText(input.texts.xmin, format, 0), deepview::engineText(input.texts.xmax, format, 1),
        deepview::engineText(input.texts.ymax, format, 2), deepview::engineText(input.texts.ymin, format, 3)};
    const int64_t limit = input.limit;
    if (limit < 2 || limit > deep::maxLimit)
        throw EInvalidOp();
    std::unique_ptr<deep::Engine> engine;
    try {
        engine = std::make_unique<deep::Engine>(texts, w, h, limit, deep::EngineOptions{}, std::move(reuse));
    } catch (const deep::InputError &e) {
        throw deepview::viewFault(e.field, e.message);
    }
    if (const int64_t bytes = int64_t(engine->referenceBytesPerStep()) * (limit + 1),
        available = availableMemoryLimit();
        !engine->reusesReference() && bytes > available)
        throw deepview::referenceTooLarge(limit, bytes, available, format);
    return engine;
}

void DeepViews::draw(uint32_t w, uint32_t h, const RenderInput &input, const RenderOptions &options,
                     const RowSink &sink, unsigned __int128 &total)
{
    total = 0;
    const std::unique_ptr<deep::Engine> engine = engineFor(input, w, h, input.colours ? nullptr : m_reference);
    const int64_t limit = input.limit;
    if (!engine->reusesReference())
        m_reference.reset(); // its memory is the new one's

    // The reference orbit first: the caption shows its share.
    std::atomic<int64_t> referenceDone{0};
    bool prepared = false;
    runReporting(
        [&] { prepared = engine->prepare([&](int64_t done, int64_t) { referenceDone = done; }, options.stop); },
        options.progress ? std::function<void()>([&] { options.progress(int(referenceDone.load()), int(limit)); })
                         : std::function<void()>());
    if (!prepared)
        throw RenderStopped();
    m_reference = engine->reference();

    // Then the rows, a band of them at a time: the workers compute the band's sample rows, the
    // window's thread colours the finished ones in order and shows them.
    const Palette *palette = input.palette;
    const int64_t schemeMax = schemeLimits(unit1().scheme).max;
    const uint32_t columns = w + 1, sampleRows = h + 1;
    const unsigned threads =
        options.threads > 0 ? unsigned(options.threads) : std::max(1u, std::thread::hardware_concurrency());
    const uint32_t band = bandFor(threads);
    std::vector<std::vector<deep::PointCount>> counts(band, std::vector<deep::PointCount>(columns));
    KeptPoints *keep = options.keep;
    if (keep) {
        keep->width = int(w);
        keep->height = int(h);
        keep->maxiter = int32_t(limit);
        keep->counts.assign(std::size_t(w) * h, 0);
        keep->lastNorms.assign(std::size_t(w) * h, 0);
        keep->ownNorms = !engine->reusesReference();
        m_reused = engine->reusesReference();
    }
    std::vector<QRgb> line(w);
    for (uint32_t from = 0; from < sampleRows; from += band) {
        const uint32_t to = std::min(sampleRows, from + band);
        std::atomic<uint32_t> next{from};
        std::vector<std::atomic<bool>> finished(to - from);
        std::atomic<bool> failed{false};
        auto work = [&] {
            try {
                for (uint32_t r; !failed && !(options.stop && *options.stop) && (r = next++) < to;) {
                    engine->row(r, columns, counts[r - from].data());
                    finished[r - from] = true;
                }
            } catch (...) {
                failed = true;
            }
        };
        uint32_t shown = from; // rows coloured so far
        auto colourFinished = [&] {
            const uint32_t start = shown;
            while (shown < to && finished[shown - from]) {
                const std::vector<deep::PointCount> &row = counts[shown - from];
                for (const deep::PointCount &p : row)
                    total += uint64_t(p.count);
                if (shown < h) {
                    for (uint32_t i = 0; i < w; ++i) {
                        const deep::PointCount &p = row[i];
                        line[i] = p.undecided() ? undecidedColour
                                  : input.colours
                                      ? input.colours->colour(int32_t(p.count), Extended(p.norm), int32_t(limit))
                                  : p.count == limit ? toRgb(TColor(0))
                                                     : toRgb((*palette)[colourIndex(p.count, schemeMax)]);
                        if (keep) {
                            keep->counts[std::size_t(shown) * w + i] = int32_t(p.count);
                            keep->lastNorms[std::size_t(shown) * w + i] = Extended(p.norm);
                        }
                    }
                    sink(shown, line.data());
                }
                ++shown;
            }
            const uint32_t end = std::min(shown, h);
            if (end > start && options.rowsFinished)
                options.rowsFinished(start, end);
        };
        runReporting(
            [&] {
                std::vector<std::thread> pool;
                for (unsigned i = 1; i < std::min<unsigned>(threads, to - from); ++i)
                    pool.emplace_back(work);
                work();
                for (std::thread &t : pool)
                    t.join();
            },
            [&] {
                colourFinished();
                if (options.progress)
                    options.progress(int(std::min(shown, h)), int(h));
            });
        colourFinished();
        if (failed)
            throw EOutOfResources();
        if (shown < to)
            throw RenderStopped();
    }
    if (options.progress)
        options.progress(int(h), int(h));
}

// Rows drawn straight into a surface of the picture's size.
static RowSink intoSurface(TBitmap &surface)
{
    return [&surface](uint32_t row, const QRgb *pixels) {
        std::copy_n(pixels, surface.width(), reinterpret_cast<QRgb *>(surface.image().scanLine(int(row))));
    };
}

void DeepViews::render(TBitmap &surface, const RenderInput &input, const RenderOptions &options)
{
    m_steps = QStringLiteral("0");
    m_stepsValue.reset();
    unsigned __int128 total = 0;
    try {
        draw(uint32_t(surface.width()), uint32_t(surface.height()), input, options, intoSurface(surface), total);
    } catch (const RenderStopped &) {
        m_steps = QString::fromStdString(deep::decimalText(total));
        throw;
    }
    m_steps = QString::fromStdString(deep::decimalText(total));
    if (total <= uint64_t(std::numeric_limits<int64_t>::max()))
        m_stepsValue = int64_t(total);
}

void DeepViews::renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                             const RenderInput &input, const RenderOptions &options)
{
    bitmap = std::make_unique<TBitmap>();
    bitmap->setWidth(StrToInt(widthText));
    bitmap->setHeight(StrToInt(heightText));
    RenderOptions plain = options;
    plain.keep = nullptr;
    plain.rowsFinished = nullptr;
    // The total stays the screen render's.
    unsigned __int128 total = 0;
    draw(uint32_t(bitmap->width()), uint32_t(bitmap->height()), input, plain, intoSurface(*bitmap), total);
}

unsigned __int128 DeepViews::renderRows(uint32_t width, uint32_t height, const RenderInput &input,
                                        const RenderOptions &options, const RowSink &sink)
{
    RenderOptions plain = options;
    plain.keep = nullptr;
    plain.rowsFinished = nullptr;
    unsigned __int128 total = 0;
    draw(width, height, input, plain, sink, total);
    return total;
}

void DeepViews::drawShownAgain()
{
    if (!m_grid)
        return;
    m_form->setBoundTexts(m_reading);
    m_form->startIfEnabled();
}

void DeepViews::checkView(const RenderInput &input, uint32_t width, uint32_t height) const
{
    engineFor(input, width, height);
}

qsizetype DeepViews::bytesPerColumn(int threads)
{
    const unsigned workers = threads > 0 ? unsigned(threads) : std::max(1u, std::thread::hardware_concurrency());
    return qsizetype(bandFor(workers)) * qsizetype(sizeof(deep::PointCount)) + qsizetype(sizeof(QRgb));
}

BoundTexts DeepViews::zoomIn(const BoundTexts &fields, int width, int height) const
{
    return deepview::zoomIn(fields, width, height, unit1().numberFormat);
}

BoundTexts DeepViews::zoomOut(const BoundTexts &fields, int width, int height) const
{
    return deepview::zoomOut(fields, width, height, unit1().numberFormat);
}

BoundTexts DeepViews::pan(int direction, const BoundTexts &fields, int width, int height) const
{
    return deepview::pan(PanDirection(direction), fields, width, height, unit1().numberFormat);
}

BoundTexts DeepViews::rectangleView(const PixelRect &rect) const
{
    return deepview::rectangleView(grid(), rect, unit1().numberFormat);
}

BoundTexts DeepViews::wheelView(QPoint pixel, int notches) const
{
    return deepview::wheelView(grid(), pixel, notches, unit1().numberFormat);
}

BoundTexts DeepViews::centredView(QPoint pixel) const
{
    return deepview::centredView(grid(), pixel, unit1().numberFormat);
}

QString DeepViews::pointText(QPoint pixel) const
{
    return m_grid ? deepview::pointText(*m_grid, pixel, unit1().numberFormat) : QString();
}

} // namespace mb
