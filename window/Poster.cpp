#include "Poster.h"

#include "Aspect.h"
#include "Conversions.h"
#include "DeepEngine.h"
#include "Exceptions.h"
#include "FileDialog.h"
#include "Handler.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "Render.h"
#include "SystemMemory.h"
#include "Unit1.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>

namespace mb {

QStringList antialiasingChoices()
{
    return {QStringLiteral("Aus"), QStringLiteral("2 × 2"), QStringLiteral("3 × 3"), QStringLiteral("4 × 4")};
}

Poster::Poster(TForm1 *form, RunHolder *runHolder) : QObject(form), m_form(form), m_runHolder(runHolder)
{
    PosterSpeichern1 = new QAction(QStringLiteral("Poster speichern …"), form);
    form->Programm1->addAction(PosterSpeichern1); // below "Bild speichern …"
    connectHandler(PosterSpeichern1, &QAction::triggered, this, &Poster::PosterSpeichern1Click);
}

void Poster::PosterSpeichern1Click(QObject *)
{
    // Like "Start!": nothing before a scheme is chosen, and no second run inside one.
    if (!m_form->canStart() || (m_runHolder && m_runHolder->running()))
        return;
    // Everything that can be refused is checked before the file name is asked for.
    RenderInput input = m_form->renderInput();
    const int width = StrToInt(m_form->Edit6->text());
    const int height = StrToInt(m_form->Edit7->text());
    if (width < 0 || height < 0)
        throw EOutOfResources(); // as the export refuses it
    ViewArithmetic &arithmetic = m_form->viewArithmetic();
    // The memory of the samples chosen is checked once the file dialog has them.
    const auto fits = [&](int supersample) {
        qsizetype columnBytes = 0;
        return !__builtin_mul_overflow(qsizetype(width),
                                       arithmetic.posterBytesPerColumn(uint32_t(width), uint32_t(height), supersample),
                                       &columnBytes) &&
               columnBytes <= availableMemoryLimit();
    };
    if (!fits(1))
        throw EOutOfResources();
    arithmetic.checkPoster(input, uint32_t(width), uint32_t(height));

    FileOption keepShape{QStringLiteral("Seitenverhältnis beibehalten"),
                         QStringLiteral("Mit Haken wird die Ansicht um ihre Mitte auf die Form von %1 × %2 Punkten "
                                        "erweitert, so dass die Punkte quadratisch sind; ohne Haken wird sie auf "
                                        "diese Größe gestreckt. Kantenglättung: jeder Punkt wird das Mittel aus "
                                        "N × N Abtastpunkten (das Bild in N-facher Größe), so dass feine Fäden nicht "
                                        "gesprenkelt aussehen; das dauert N × N Mal so lange.")
                             .arg(width)
                             .arg(height),
                         true, QStringLiteral("Kantenglättung:"), antialiasingChoices()};

    const QString path = askFileName(m_form,
                                     {FileRequest::Save, QStringLiteral("Poster speichern"),
                                      QStringLiteral("PNG-Bilder (*.png)"), QStringLiteral("png")},
                                     keepShape);
    if (path.isEmpty())
        return;
    const int supersample = supersampleOfChoice(std::clamp(keepShape.chosen, 0, int(keepShape.choices.size()) - 1));
    if (supersample > 1 && (!fits(supersample) || width > INT32_MAX / supersample || height > INT32_MAX / supersample))
        throw EOutOfResources();
    // The poster's view, and the one its file carries: the fields' widened to the size's shape.
    if (keepShape.checked)
        input.texts = fitToShape(input.texts, uint32_t(width), uint32_t(height), input.format);
    // The render refuses what it would refuse for the grid of its samples.
    if (keepShape.checked || supersample > 1)
        arithmetic.checkPoster(input, uint32_t(width * supersample), uint32_t(height * supersample));
    ViewRecord record =
        makeViewRecord(input.texts, input.format, input.limit, unit1().scheme, uint32_t(width), uint32_t(height));
    record.precision = arithmetic.precision();
    record.supersample = supersample;
    OutputFile out(QFile::encodeName(path), OutputFile::Targets::RegularFiles);
    out.check();

    struct Hold {
        RunHolder *holder;
        ~Hold()
        {
            if (holder)
                holder->release();
        }
    } hold{m_runHolder};
    RenderOptions options = m_runHolder ? m_runHolder->hold() : RenderOptions{};
    options.countSteps = true;
    options.supersample = supersample;
    // A file that cannot be completed stops the run as Esc would stop it (the flag is the live run's
    // own, which hands it out read-only).
    StreamedPng picture(&out, record, const_cast<std::atomic<bool> *>(options.stop));
    PosterTotals totals;
    try {
        totals = arithmetic.renderPoster(uint32_t(width), uint32_t(height), input, options, picture.sink());
    } catch (const RenderStopped &) {
        picture.rethrowFault();
        return; // stopped by the user: no file, an old one stays as it was
    }
    picture.rethrowFault();
    picture.finish(std::optional<QString>(totals.steps), totals.undecided);
}

} // namespace mb
