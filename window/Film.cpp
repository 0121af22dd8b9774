/*
 * Saves a zoom from a fixed start view to the form's current view, as a video through ffmpeg or as
 * numbered PNG files. The click handler works in stages: it checks size, memory and path, asks for
 * the file name, checks the target, asks for the length, and plans the bounds and the arithmetic
 * of each frame. Only then does it hold the run and render frame by frame, so that what the
 * planning refuses costs no rendering. Cleanup hangs on local objects: returns and exceptions
 * alike release the run and remove the numbered frames already finished.
 */
#include "Film.h"

#include "Conversions.h"
#include "DeepEngine.h"
#include "DeepView.h"
#include "Exceptions.h"
#include "FileDialog.h"
#include "Handler.h"
#include "OutputFile.h"
#include "Palette.h"
#include "PngFile.h"
#include "Poster.h"
#include "Render.h"
#include "SystemMemory.h"
#include "Unit1.h"
#include "VideoPipe.h"
#include "ZoomFilm.h"

#include <QFile>
#include <QInputDialog>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <optional>

namespace mb {

namespace {

// The texts as the deep engine reads them: "." as separator.
deep::Texts engineTexts(const BoundTexts &t, NumberFormat format)
{
    deep::Texts out;
    // The two arrays are paired by index, so their order must stay the same.
    std::string *to[] = {&out.xmin, &out.xmax, &out.ymax, &out.ymin};
    const QString *from[] = {&t.xmin, &t.xmax, &t.ymax, &t.ymin};
    // With a comma as separator "-1,6" becomes "-1.6". replace() works in place, hence the
    // temporary copy of the const text.
    for (int i = 0; i < 4; ++i)
        *to[i] = QString(*from[i]).replace(format.decimalSeparator, u'.').toStdString();
    return out;
}

} // namespace

Film::Film(TForm1 *form, RunHolder *runHolder) : QObject(form), m_form(form), m_runHolder(runHolder)
{
    // The form is the parent and deletes the action, as it does this object.
    ZoomfilmSpeichern1 = new QAction(QStringLiteral("Zoomfilm speichern …"), form);
    form->Programm1->addAction(ZoomfilmSpeichern1); // below "Poster speichern …"
    connectHandler(ZoomfilmSpeichern1, &QAction::triggered, this, &Film::ZoomfilmSpeichern1Click);
    askLength = [form]() -> std::optional<Length> {
        bool ok = false;
        Length length;
        // On Cancel getInt returns the initial value, so only `ok` tells a cancelled question from
        // an accepted 10. The lambda outlives the constructor and therefore holds `form` by value.
        length.seconds = QInputDialog::getInt(form, QStringLiteral("Zoomfilm speichern"),
                                              QStringLiteral("Länge des Films in Sekunden:"), 10, 1, 3600, 1, &ok);
        if (!ok)
            return std::nullopt;
        length.fps = QInputDialog::getInt(form, QStringLiteral("Zoomfilm speichern"),
                                          QStringLiteral("Bilder je Sekunde:"), 30, 1, 120, 1, &ok);
        if (!ok)
            return std::nullopt;
        return length;
    };
}

void Film::ZoomfilmSpeichern1Click(QObject *)
{
    // Like "Start!": nothing before a scheme is chosen, and no second run inside one.
    if (!m_form->canStart() || (m_runHolder && m_runHolder->running()))
        return;
    // Everything that can be refused is checked before the file name is asked for.
    const RenderInput input = m_form->renderInput();
    const int width = StrToInt(m_form->Edit6->text());
    const int height = StrToInt(m_form->Edit7->text());
    if (width <= 0 || height <= 0)
        throw EOutOfResources(); // as the export refuses it
    // Each frame is drawn by the extended arithmetic or the deep one: the memory of the larger.
    ViewArithmetic &extended = *m_form->arithmeticFor(QString());
    // May be null: a film whose frames all suit the extended arithmetic still works then, and the
    // planning loop refuses the others.
    ViewArithmetic *const deepViews = m_form->arithmeticFor(QString::fromLatin1(precisionDeep));
    qsizetype perColumn = extended.posterBytesPerColumn(uint32_t(width), uint32_t(height), 1);
    if (deepViews)
        perColumn = std::max(perColumn, deepViews->posterBytesPerColumn(uint32_t(width), uint32_t(height), 1));
    qsizetype columnBytes = 0;
    // A signed product that overflows is undefined, so the builtin detects it; such a size is
    // refused just like one above the memory limit.
    if (__builtin_mul_overflow(qsizetype(width), perColumn, &columnBytes) || columnBytes > availableMemoryLimit())
        throw EOutOfResources();
    // A video needs ffmpeg and an even size; numbered PNGs neither: checked once the name says which.
    const std::optional<std::string> ffmpeg = findProgram("ffmpeg");
    const auto checkVideo = [&] {
        if (width % 2 != 0 || height % 2 != 0)
            throw Exception(QStringLiteral("Ein Zoomfilm als Video braucht eine gerade Breite und Höhe (die "
                                           "Exportgröße), nicht %1 x %2; als nummerierte PNG-Bilder (.png) geht "
                                           "jede Größe.")
                                .arg(width)
                                .arg(height));
        // This check is what allows `*ffmpeg` further down; numbered PNGs neither come here nor
        // use it.
        if (!ffmpeg)
            throw Exception(QStringLiteral("Zoomfilm speichern: ") + missingFfmpegMessage() +
                            QStringLiteral("; als nummerierte PNG-Bilder (.png) geht es ohne."));
    };
    const QChar sep = input.format.decimalSeparator;
    // The first view, x from -2 to 1 and y from 1.6 to -1.6. It is written with the user's
    // separator because readBounds takes it in the same format as the fields: with a comma ymax is
    // "1,6".
    const BoundTexts start{QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1") + sep + u'6',
                           QStringLiteral("-1") + sep + u'6'};
    const deepview::Bounds end = deepview::readBounds(input.texts, input.format);
    const deepview::Bounds begin = deepview::readBounds(start, input.format);
    try {
        // A trial path of two frames, built only for its PathError and dropped. The real one needs
        // the frame count, which is asked for much later, but an impossible film should fail
        // before the file dialog.
        film::Path(begin, end, 2);
    } catch (const film::PathError &e) {
        throw Exception(QStringLiteral("Kein Zoomfilm von der Startansicht zu dieser Ansicht: ") +
                        QString::fromStdString(e.what()) + u'.');
    }

    FileOption smoothing{{},
                         QStringLiteral("Kantenglättung: jeder Punkt wird das Mittel aus N × N Abtastpunkten (das "
                                        "Bild in N-facher Größe); das dauert N × N Mal so lange."),
                         true,
                         QStringLiteral("Kantenglättung:"),
                         antialiasingChoices()};
    const QString path = askFileName(
        m_form,
        {FileRequest::Save, QStringLiteral("Zoomfilm speichern"),
         QStringLiteral("Videos (*.mp4 *.m4v *.mkv *.mov);;Nummerierte PNG-Bilder (*.png)"), QStringLiteral("mp4")},
        smoothing);
    if (path.isEmpty())
        return;
    // An index outside the list is pulled to the nearest entry, -1 to the first.
    const int supersample = supersampleOfChoice(std::clamp(smoothing.chosen, 0, int(smoothing.choices.size()) - 1));
    // The check before the dialog counted one sample per point; the factor is known only now, and
    // the memory has to be judged again with it.
    if (supersample > 1) {
        qsizetype sampled = extended.posterBytesPerColumn(uint32_t(width), uint32_t(height), supersample);
        if (deepViews)
            sampled =
                std::max(sampled, deepViews->posterBytesPerColumn(uint32_t(width), uint32_t(height), supersample));
        // The limits on width and height keep the products with `supersample` below within int: at
        // a factor of 4 the largest side is 2147483647 / 4 = 536870911.
        if (__builtin_mul_overflow(qsizetype(width), sampled, &columnBytes) || columnBytes > availableMemoryLimit() ||
            width > INT32_MAX / supersample || height > INT32_MAX / supersample)
            throw EOutOfResources();
    }
    // "film.png": the frames film-00000.png, film-00001.png, ... (more digits past 99999 frames).
    const bool pngs = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    std::optional<std::string> container;
    if (!pngs) {
        container = videoContainerFor(QFile::encodeName(path).toStdString());
        if (!container)
            throw Exception(QStringLiteral("Ein Zoomfilm wird als Video (.mp4, .m4v, .mkv oder .mov) oder als "
                                           "nummerierte PNG-Bilder (.png) gespeichert, nicht als '%1'.")
                                .arg(path));
        checkVideo();
    }
    std::optional<OutputFile> out;
    if (!pngs) {
        out.emplace(QFile::encodeName(path), OutputFile::Targets::RegularFiles);
        out->check();
    } else {
        // Tries the first frame's name only, film-00000.png for "film.png". The length is not
        // known yet, so a count of 2 is passed, which gives five digits. Each frame opens its own
        // file in the loop.
        OutputFile(frameFileName(path, 0, 2), OutputFile::Targets::RegularFiles).check();
    }
    const std::optional<Length> length = askLength();
    if (!length)
        return;
    // One second at one frame per second would give a single frame; two are needed to hold both
    // the start and the end view. With the ranges askLength offers, the product is at most 3600 *
    // 120 = 432000.
    const int frames = std::max(2, length->seconds * length->fps);
    const film::Path film(begin, end, frames);

    // Each frame's texts and engine, before anything renders.
    struct Frame {
        BoundTexts texts;
        bool deep;
    };
    std::vector<Frame> plan;
    plan.reserve(std::size_t(frames));
    const int32_t schemeMax = schemeLimits(unit1().scheme).max;
    for (int k = 0; k < frames; ++k) {
        Frame f{film.texts(k, start, input.texts, width, height, input.format), false};
        // Smoothing puts the samples closer together, so a frame may need the deep engine with it
        // and not without: a width of 1000 with factor 4 is tested as 4000.
        try {
            // The engine the grid of the samples needs.
            f.deep = deep::needsDeep(engineTexts(f.texts, input.format), uint32_t(width * supersample),
                                     uint32_t(height * supersample));
        } catch (const deep::InputError &e) {
            throw Exception(QString::fromStdString(e.message));
        }
        if (f.deep && !deepViews)
            throw Exception(QStringLiteral("Ein Zoomfilm in diese Tiefe braucht die tiefe Rechnung."));
        // The limit may suit the deep frames and still be too high for the scheme. Since one limit
        // serves the whole film, a single extended frame is enough to refuse it.
        if (!f.deep && input.limit > schemeMax)
            throw Exception(QStringLiteral("Die ersten Bilder des Zoomfilms rechnet die erweiterte Rechnung: die "
                                           "Iterationsgrenze muss in 2..%1 liegen.")
                                .arg(schemeMax));
        plan.push_back(std::move(f));
    }
    // The deepest frame, the end view, is refused where the deep render would refuse it.
    if (plan.back().deep) {
        RenderInput last = input;
        last.texts = plan.back().texts;
        deepViews->checkPoster(last, uint32_t(width * supersample), uint32_t(height * supersample));
    }

    // Set up before hold() is called, so release() runs even if that throws. Being declared before
    // `video` and `unwritten`, it is destroyed after them: the run stays held until the pipe is
    // gone and the frames are removed.
    struct Hold {
        RunHolder *holder;
        ~Hold()
        {
            if (holder)
                holder->release();
        }
    } hold{m_runHolder};
    // Without a holder the options are the defaults, and `held.progress` is tested before it is
    // called.
    const RenderOptions held = m_runHolder ? m_runHolder->hold() : RenderOptions{};
    std::optional<VideoPipe> video;
    if (!pngs)
        video.emplace(*ffmpeg, *out, *container, std::to_string(length->fps), "18");
    // The frames written so far, removed again when the run stops or fails: no film is left half done.
    QStringList written;
    // Refers to the list, so names added later are covered; `written` is declared first and thus
    // outlives it.
    struct Unwritten {
        QStringList &names;
        bool keep = false;
        ~Unwritten()
        {
            if (!keep)
                for (const QString &name : names)
                    QFile::remove(name);
        }
    } unwritten{written};
    for (int k = 0; k < frames; ++k) {
        RenderInput frameInput = input;
        frameInput.texts = plan[std::size_t(k)].texts;
        // Chosen frame by frame, so one film can pass from the extended to the deep arithmetic on
        // its way.
        ViewArithmetic &arithmetic = plan[std::size_t(k)].deep ? *deepViews : extended;
        ViewRecord record = makeViewRecord(frameInput.texts, input.format, input.limit, unit1().scheme, uint32_t(width),
                                           uint32_t(height));
        record.precision = arithmetic.precision();
        record.supersample = supersample;
        RenderOptions options = held;
        options.countSteps = true;
        options.supersample = supersample;
        // The caption shows the share of the whole film.
        options.progress = [&, k](int done, int all) {
            // `k` is captured by value, and the test of `all` prevents a division by zero. Halfway
            // through frame 150 of 300 the share is (150 + 0.5) / 300 * 10000, reported as 5016 of
            // 10000.
            if (held.progress && all > 0)
                held.progress(int((k + double(done) / all) / frames * 10000), 10000);
        };
        const QString name = pngs ? frameFileName(path, k, frames) : QString();
        std::optional<OutputFile> to;
        // Numbered frames each get a file of their own, while the frames of a video follow one
        // another into the same pipe.
        if (pngs)
            to.emplace(QFile::encodeName(name), OutputFile::Targets::RegularFiles);
        else
            to.emplace(video->pipe(), QByteArrayLiteral("ffmpeg"));
        StreamedPng picture(&*to, record, const_cast<std::atomic<bool> *>(options.stop));
        // A frame that cannot be written: ffmpeg's own failure first, if it has one.
        const auto writeFailed = [&] {
            // If ffmpeg has died, the failed write is only the consequence, and its exit status
            // tells the cause. With status 0, or without a video, the picture's own fault is
            // thrown.
            if (video) {
                const int status = video->finish();
                if (status != 0)
                    throw Exception(VideoPipe::failure(status));
            }
            picture.rethrowFault();
        };
        PosterTotals totals;
        try {
            totals = arithmetic.renderPoster(uint32_t(width), uint32_t(height), frameInput, options, picture.sink());
        } catch (const RenderStopped &) {
            // RenderStopped does not always come from the user: with a failed picture it is
            // reported as a write error instead of ending quietly.
            if (picture.failed())
                writeFailed();
            return; // stopped by the user: ffmpeg ends, no file, an old one stays as it was
        }
        if (picture.failed())
            writeFailed();
        picture.finish(std::optional<QString>(totals.steps), totals.undecided);
        // Listed only once finish() has returned, so the cleanup deals with completed frames.
        if (pngs)
            written << name;
    }
    if (video) {
        const int status = video->finish();
        if (status != 0)
            throw Exception(VideoPipe::failure(status));
        // Reached only after ffmpeg has ended with status 0; on any other way out `out` is
        // destroyed without a commit.
        out->commit();
    }
    // Comes last, after everything that can throw, so that a failure up to here still removes the
    // frames.
    unwritten.keep = true;
}

QString Film::frameFileName(const QString &path, int k, int frames)
{
    int digits = 5;
    // The highest index decides, not the count: 100000 frames end at 99999 and keep five digits,
    // 100001 frames end at 100000 and take six. All names get the same width and so sort in film
    // order.
    for (int n = frames - 1; n >= 100000; n /= 10)
        ++digits;
    // Expects an ending of four characters such as ".png", kept as the user typed it: "film.PNG"
    // with k = 7 of 300 gives "film-00007.PNG".
    return path.left(path.size() - 4) + u'-' + QStringLiteral("%1").arg(k, digits, 10, QChar(u'0')) + path.right(4);
}

} // namespace mb
