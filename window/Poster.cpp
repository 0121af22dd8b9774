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

#include <atomic>
#include <exception>
#include <memory>

namespace mb {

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
    qsizetype columnBytes = 0;
    if (__builtin_mul_overflow(qsizetype(width), arithmetic.posterBytesPerColumn(uint32_t(width), uint32_t(height)),
                               &columnBytes) ||
        columnBytes > availableMemoryLimit())
        throw EOutOfResources();
    arithmetic.checkPoster(input, uint32_t(width), uint32_t(height));

    FileOption keepShape{QStringLiteral("Seitenverhältnis beibehalten"),
                         QStringLiteral("Mit Haken wird die Ansicht um ihre Mitte auf die Form von %1 × %2 Punkten "
                                        "erweitert, so dass die Punkte quadratisch sind; ohne Haken wird sie auf "
                                        "diese Größe gestreckt.")
                             .arg(width)
                             .arg(height)};
    const QString path = askFileName(m_form,
                                     {FileRequest::Save, QStringLiteral("Poster speichern"),
                                      QStringLiteral("PNG-Bilder (*.png)"), QStringLiteral("png")},
                                     keepShape);
    if (path.isEmpty())
        return;
    // The poster's view, and the one its file carries: the fields' widened to the size's shape.
    if (keepShape.checked) {
        input.texts = fitToShape(input.texts, uint32_t(width), uint32_t(height), input.format);
        arithmetic.checkPoster(input, uint32_t(width), uint32_t(height));
    }
    ViewRecord record =
        makeViewRecord(input.texts, input.format, input.limit, unit1().scheme, uint32_t(width), uint32_t(height));
    record.precision = arithmetic.precision();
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
