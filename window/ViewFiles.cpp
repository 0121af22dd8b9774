#include "ViewFiles.h"

#include "Clipboard.h"
#include "ColourMenu.h"
#include "DeepView.h"
#include "Exceptions.h"
#include "FileDialog.h"
#include "FileDrop.h"
#include "Handler.h"
#include "PasteLimit.h"
#include "PngFile.h"
#include "Unit1.h"

#include <cmath>

namespace mb {

namespace {

const QString pngFilter = QStringLiteral("PNG-Bilder (*.png)");

bool sameValue(Extended a, Extended b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

// The record's bound texts with the window's decimal separator. Each must read as the very value
// it had in the record; a separator that would change a text's meaning is refused.
BoundTexts fieldTexts(const ViewRecord &record, NumberFormat format)
{
    const BoundTexts texts = textsFor(record, format);
    const std::pair<const QString *, const QString *> pairs[] = {{&record.texts.xmin, &texts.xmin},
                                                                 {&record.texts.xmax, &texts.xmax},
                                                                 {&record.texts.ymax, &texts.ymax},
                                                                 {&record.texts.ymin, &texts.ymin}};
    for (const auto &[from, to] : pairs) {
        bool same = false;
        try {
            same = sameValue(StrToFloat(*from, record.format()), StrToFloat(*to, format));
        } catch (const EConvertError &) {
            // the window's separator makes the text unreadable: refused just below
        }
        if (!same)
            throw Exception(
                QStringLiteral("Die Ansicht lässt sich mit dem Dezimaltrennzeichen '%1' nicht in die Felder "
                               "schreiben: '%2'")
                    .arg(format.decimalSeparator)
                    .arg(*from));
    }
    return texts;
}

// A deep view's texts with the window's decimal separator: each must still read as the same exact
// number.
BoundTexts deepFieldTexts(const ViewRecord &record, NumberFormat format)
{
    const BoundTexts texts = textsFor(record, format);
    const QString *from[] = {&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin};
    const QString *to[] = {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin};
    for (int i = 0; i < 4; ++i) {
        bool same = false;
        try {
            same = deepview::engineText(*from[i], record.format(), i) == deepview::engineText(*to[i], format, i);
        } catch (const EConvertError &) {
            // the window's separator makes the text unreadable: refused just below
        }
        if (!same)
            throw Exception(
                QStringLiteral("Die Ansicht lässt sich mit dem Dezimaltrennzeichen '%1' nicht in die Felder "
                               "schreiben: '%2'")
                    .arg(format.decimalSeparator)
                    .arg(shortenedText(*from[i])));
    }
    return texts;
}

} // namespace

ViewFiles::ViewFiles(TForm1 *form) : QObject(form), m_form(form)
{
    // Menu texts with a shortcut name after the tab, in German key names as in "Ansicht".
    BildSpeichern1 = new QAction(QStringLiteral("Bild speichern …\tStrg+S"), form);
    BildSpeichern1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // After "Beenden": the first entry stays the one it always was, for hands (and scripts) that
    // open the menu and take it with Down and Return.
    form->Programm1->addSeparator();
    form->Programm1->addAction(BildSpeichern1);
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    ansicht->addSeparator();
    AnsichtOeffnen1 = ansicht->addAction(QStringLiteral("Ansicht öffnen …\tStrg+O"));
    AnsichtOeffnen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AnsichtKopieren1 = ansicht->addAction(QStringLiteral("Ansicht kopieren"));
    AnsichtEinfuegen1 = ansicht->addAction(QStringLiteral("Ansicht einfügen"));
    connectHandler(BildSpeichern1, &QAction::triggered, this, &ViewFiles::BildSpeichern1Click);
    connectHandler(AnsichtOeffnen1, &QAction::triggered, this, &ViewFiles::AnsichtOeffnen1Click);
    connectHandler(AnsichtKopieren1, &QAction::triggered, this, &ViewFiles::AnsichtKopieren1Click);
    connectHandler(AnsichtEinfuegen1, &QAction::triggered, this, &ViewFiles::AnsichtEinfuegen1Click);
    new FileDrop(form, [this](const QString &path) { viewFileDropped(path); });
    updateViewActions();

    connect(form, &TForm1::screenRenderStarting, this, &ViewFiles::screenRenderStarting);
    connect(form, &TForm1::screenRenderCompleted, this, &ViewFiles::screenRenderCompleted);
}

// The view a screen render reads: taken just before it reads the controls. Until it completes,
// the picture shows no whole view.
void ViewFiles::screenRenderStarting()
{
    const RenderInput input = m_form->renderInput();
    m_reading = makeViewRecord(input.texts, input.format, input.limit, unit1().scheme,
                               uint32_t(m_form->Image1->width()), uint32_t(m_form->Image1->height()));
    if (m_colouring)
        m_reading->colouring = m_colouring->colouringText();
    m_reading->precision = m_form->viewArithmetic().precision();
    m_shown.reset();
    updateViewActions();
}

void ViewFiles::screenRenderCompleted()
{
    m_shown = std::move(m_reading);
    m_reading.reset();
    m_shown->steps = m_form->viewArithmetic().steps(); // none past 2^63
    m_shown->undecided = m_form->viewArithmetic().undecided();
    updateViewActions();
}

void ViewFiles::setColouring(ColourMenu *colouring)
{
    m_colouring = colouring;
    // A re-coloured picture is the same view in the colouring now chosen.
    colouring->recoloured = [this] {
        if (m_shown)
            m_shown->colouring = m_colouring->colouringText();
    };
}

void ViewFiles::updateViewActions()
{
    BildSpeichern1->setEnabled(m_shown.has_value());
    AnsichtKopieren1->setEnabled(m_shown.has_value());
}

void ViewFiles::BildSpeichern1Click(QObject *)
{
    if (!m_shown)
        return;
    const QString path =
        askFileName(m_form, {FileRequest::Save, QStringLiteral("Bild speichern"), pngFilter, QStringLiteral("png")});
    if (!path.isEmpty())
        writePng(path, m_form->Image1->picture().image(), *m_shown);
}

void ViewFiles::AnsichtOeffnen1Click(QObject *)
{
    const QString path = askFileName(m_form, {FileRequest::Open, QStringLiteral("Ansicht öffnen"), pngFilter, {}});
    if (!path.isEmpty())
        openView(readViewFromPng(path));
}

void ViewFiles::viewFileDropped(const QString &path)
{
    openView(readViewFromPng(path));
}

void ViewFiles::AnsichtKopieren1Click(QObject *)
{
    if (m_shown)
        setClipboardText(formatViewText(*m_shown));
}

void ViewFiles::AnsichtEinfuegen1Click(QObject *)
{
    const QString text = clipboardText();
    if (text.trimmed().isEmpty())
        throw Exception(QStringLiteral("Die Zwischenablage enthält keine Ansicht: sie enthält keinen Text"));
    openView(parseViewText(text));
}

// Fills the fields, the scheme (as its button sets it) and the limit from a checked view. Everything
// that can fail comes first, so a refused view changes nothing.
void ViewFiles::openView(const ViewRecord &record)
{
    checkFieldLengths({&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin});
    const bool deep = !record.precision.isEmpty();
    ViewArithmetic *const arithmetic = m_form->arithmeticFor(record.precision);
    if (!arithmetic)
        throw Exception(QStringLiteral("Tiefe Ansichten lassen sich hier nicht öffnen"));
    const BoundTexts texts =
        deep ? deepFieldTexts(record, unit1().numberFormat) : fieldTexts(record, unit1().numberFormat);
    if (m_colouring)
        m_colouring->applyColouringText(record.colouring);
    m_form->chooseScheme(record.scheme);
    m_form->setBoundTexts(texts);
    m_form->takeView(*arithmetic, record.limit);
}

} // namespace mb
