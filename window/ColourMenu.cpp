/*
 * Keeps the one colouring that the form's renders read, and lets the user change it from a menu.
 * The entries, the panel and a view's text all end in apply(), which makes the new settings,
 * colouring object and picture before it stores any of them. Handlers copy m_settings, change a
 * field and pass the copy on, so a choice that fails leaves the old settings in force. The start
 * of a screen render invalidates the kept points and the densities worked out from them; its
 * completion makes the points usable again.
 */
#include "ColourMenu.h"

#include "Bitmap.h"
#include "ColourPanel.h"
#include "Exceptions.h"
#include "FileDialog.h"
#include "Gradient.h"
#include "Handler.h"
#include "RunGuard.h"
#include "Unit1.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>

namespace mb {

namespace {

const QString gradientFilter = QStringLiteral("Farbverläufe (*.ggr *.map *.txt);;Alle Dateien (*)");

// The transfer's number is stored as the action's data, by which updateMenu() finds the entry to
// check. The text is read as UTF-8.
struct TransferEntry {
    Transfer transfer;
    const char *text;
};
const TransferEntry transferEntries[] = {
    {Transfer::Linear, "Linear"}, {Transfer::SquareRoot, "Quadratwurzel"}, {Transfer::Logarithmic, "Logarithmisch"}};

// The menu owns the action. The group, exclusive by default, only unchecks its other entries when
// this one is checked.
QAction *addCheckable(QMenu *menu, QActionGroup *group, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setCheckable(true);
    group->addAction(a);
    return a;
}

} // namespace

ColourMenu::ColourMenu(TForm1 *form) : QObject(form), m_form(form)
{
    // The window's smooth colours follow the picture's counts until a density is given.
    m_settings.autoDensity = true;
    Farbe1 = form->menu(QStringLiteral("Farbe"));
    colourings = new QActionGroup(this);
    Stufen1 = addCheckable(Farbe1, colourings, QStringLiteral("Stufen"));
    Glatt1 = addCheckable(Farbe1, colourings, QStringLiteral("Glatt"));
    // triggered does not follow from setChecked(), so updateMenu() can set the check marks without
    // choosing a colouring again.
    connect(Stufen1, &QAction::triggered, this, [this] { guarded([&] { choose(false, m_settings); }); });
    connect(Glatt1, &QAction::triggered, this, [this] { guarded([&] { choose(true, m_settings); }); });

    // The gradients: the built-in ones, then the one last read from a file (shown once there is one).
    Farbe1->addSeparator();
    gradients = new QActionGroup(this);
    for (const QString &name : builtInGradientNames()) {
        QAction *a = addCheckable(Farbe1, gradients, name);
        // The name is captured by value because the loop's reference is gone by the time of the
        // click; the gradient is looked up only then. Choosing a gradient also switches from the
        // palette to smooth colours.
        connect(a, &QAction::triggered, this, [this, name] {
            guarded([&] {
                ColourSettings s = m_settings;
                s.gradient = *builtInGradient(name);
                choose(true, s);
            });
        });
    }
    // Has no text yet: updateMenu() names and shows it once the settings hold a gradient with a
    // file format.
    m_fileGradient = addCheckable(Farbe1, gradients, QString());
    m_fileGradient->setVisible(false);
    connect(m_fileGradient, &QAction::triggered, this, [this] {
        guarded([&] {
            ColourSettings s = m_settings;
            // Taken from m_loaded, not from the settings, since a built-in gradient may have been
            // chosen after the file was read.
            s.gradient = m_loaded;
            choose(true, s);
        });
    });
    FarbverlaufLaden1 = Farbe1->addAction(QStringLiteral("Farbverlauf laden …"));
    connectHandler(FarbverlaufLaden1, &QAction::triggered, this, &ColourMenu::FarbverlaufLaden1Click);

    // How the gradient is laid over the smooth values.
    QMenu *spread = Farbe1->addMenu(QStringLiteral("Verlauf einstellen"));
    transfers = new QActionGroup(this);
    for (const TransferEntry &e : transferEntries) {
        QAction *a = addCheckable(spread, transfers, QString::fromUtf8(e.text));
        a->setData(int(e.transfer));
        const Transfer transfer = e.transfer;
        connect(a, &QAction::triggered, this, [this, transfer] {
            guarded([&] {
                ColourSettings s = m_settings;
                s.transfer = transfer;
                choose(true, s);
            });
        });
    }
    spread->addSeparator();
    Dichte1 = spread->addAction(QStringLiteral("Dichte …"));
    DichteAutomatisch1 = spread->addAction(QStringLiteral("Dichte automatisch"));
    DichteAutomatisch1->setCheckable(true);
    Versatz1 = spread->addAction(QStringLiteral("Versatz …"));
    Innenfarbe1 = spread->addAction(QStringLiteral("Innenfarbe …"));
    connectHandler(Dichte1, &QAction::triggered, this, &ColourMenu::Dichte1Click);
    connectHandler(DichteAutomatisch1, &QAction::triggered, this, &ColourMenu::DichteAutomatisch1Click);
    connectHandler(Versatz1, &QAction::triggered, this, &ColourMenu::Versatz1Click);
    connectHandler(Innenfarbe1, &QAction::triggered, this, &ColourMenu::Innenfarbe1Click);

    // The panel beside the window, and the entry that reports its changes.
    Farbe1->addSeparator();
    FarbenEinstellen1 = Farbe1->addAction(QStringLiteral("Farben einstellen …"));
    connectHandler(FarbenEinstellen1, &QAction::triggered, this, &ColourMenu::FarbenEinstellen1Click);
    FarbenEinstellen1->setProperty("keepsColouring", true); // opening the panel changes no colour
    FarbenUebernommen1 = Farbe1->addAction(QStringLiteral("Farben übernommen"));
    FarbenUebernommen1->setVisible(false);

    connect(form, &TForm1::screenRenderStarting, this, &ColourMenu::screenRenderStarting);
    connect(form, &TForm1::screenRenderCompleted, this, &ColourMenu::screenRenderCompleted);
    connect(form, &TForm1::screenRenderStopped, this, [this] { m_stopped = true; });
    // Starts in palette colours, hence no point colours. The kept points are handed over in both
    // modes, so that a later change to smooth colours finds the points of a picture drawn in
    // palette colours.
    form->setColouring(nullptr, &m_kept);
    updateMenu();
}

ColourMenu::~ColourMenu()
{
    // The panel is the form's child; it goes first, while this still lives.
    delete m_panel;
}

QString ColourMenu::colouringText() const
{
    return m_smooth ? formatColouring(m_settings) : QString();
}

void ColourMenu::applyColouringText(const QString &text)
{
    // The view that comes with the text is drawn by its caller.
    if (text.isEmpty()) {
        // The settings go in unchanged, so a later return to smooth colours finds the same
        // gradient, transfer and density.
        apply(false, m_settings, false);
        return;
    }
    const ColourSettings s = parseColouring(text, QStringLiteral("Ansicht"));
    // Its density, automatic or not, is the one its picture was drawn in.
    apply(true, s, false, false);
    // A built-in gradient leaves the file entry's gradient alone. This comes after apply(), so a
    // failure there keeps the one loaded before.
    if (s.gradient.format)
        m_loaded = s.gradient;
}

void ColourMenu::choose(bool smooth, const ColourSettings &settings)
{
    apply(smooth, settings, true);
}

void ColourMenu::adjust(const ColourSettings &settings)
{
    if (RunGuard::running())
        return;
    choose(true, settings);
}

void ColourMenu::settle()
{
    if (!RunGuard::running())
        FarbenUebernommen1->trigger();
}

// Call it only while m_keptValid holds, as both callers check. The transfer's number indexes an
// array of three, so a further transfer needs a longer array.
double ColourMenu::keptDensity(Transfer transfer)
{
    std::optional<double> &d = m_keptDensities[int(transfer)];
    if (!d)
        d = automaticDensity(m_kept, transfer);
    return *d;
}

// Works in two halves: density, colouring object and picture are made in locals, then the members,
// the form, the image and the menu take them over. drawAgain() comes last, because the render it
// asks for must find the new colouring already in place.
void ColourMenu::apply(bool smooth, const ColourSettings &given, bool drawStopped, bool resolve)
{
    // Everything that can fail comes first, so a failure leaves the colouring as it was.
    ColourSettings settings = given;
    // The automatic density depends on the transfer as well as on the counts, so a change of
    // transfer works it out anew. Without complete points the given density stands, and
    // screenRenderCompleted() may replace it later.
    if (smooth && settings.autoDensity && resolve && m_keptValid)
        settings.density = keptDensity(settings.transfer);
    auto colours = smooth ? std::make_unique<SmoothColouring>(settings) : nullptr;
    QImage picture;
    // Two cases ask for a render: smooth colours over points whose norms are not the picture's
    // own, and a stopped picture when the caller passes drawStopped. With m_keptValid false,
    // m_stopped true and drawStopped false, nothing is drawn and the picture stays null, so only
    // the settings and the menu change.
    const bool again =
        drawAgain && ((smooth && m_keptValid && !m_kept.ownNorms) || (drawStopped && !m_keptValid && m_stopped));
    if (m_keptValid && !again)
        picture = recolouredPicture(smooth, settings);
    m_smooth = smooth;
    m_settings = settings;
    if (colours) {
        // The assignment destroys the previous colouring, to which m_forwarded.to points until the
        // next line. No render may be reading colours at this moment.
        m_colours = std::move(colours);
        m_forwarded.to = m_colours.get();
    }
    m_form->setColouring(smooth ? &m_forwarded : nullptr, &m_kept);
    // Null when there were no complete points or a render follows; the shown image is then left
    // alone and recoloured is not called.
    if (!picture.isNull()) {
        m_form->Image1->picture().copyFrom(picture);
        m_form->Image1->update();
        if (recoloured)
            recoloured();
    }
    updateMenu();
    if (again)
        drawAgain();
}

// Needs valid kept points. The palette branch also needs m_renderedPalette, which the first
// screenRenderStarting() creates.
QImage ColourMenu::recolouredPicture(bool smooth, const ColourSettings &settings) const
{
    if (smooth)
        return recolour(m_kept, settings);
    // The palette of the render that drew the picture, as it painted it.
    QImage image(m_kept.width, m_kept.height, QImage::Format_RGB32);
    // QImage is null both for a failed allocation and for an empty size; only the first is an
    // error.
    if (image.isNull() && m_kept.width > 0 && m_kept.height > 0)
        throw EOutOfResources();
    const Palette &farben = *m_renderedPalette;
    const std::size_t w = std::size_t(m_kept.width);
    for (int y = 0; y < m_kept.height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int32_t *counts = m_kept.counts.data() + std::size_t(y) * w;
        // A count equal to maxiter marks a point that reached the limit; any other count indexes
        // the palette. With maxiter 100, a count of 7 takes farben[7] and a count of 100 takes
        // TColor(0).
        for (std::size_t x = 0; x < w; ++x)
            line[x] = toRgb(counts[x] == m_kept.maxiter ? TColor(0) : farben[std::size_t(counts[x])]);
    }
    return image;
}

void ColourMenu::screenRenderStarting()
{
    m_keptValid = false;
    for (std::optional<double> &d : m_keptDensities)
        d.reset();
    m_stopped = false;
    // A copy of the palette, so that going back from smooth colours shows the picture as it was
    // drawn even if unit1().palette has changed since.
    if (!m_renderedPalette)
        m_renderedPalette = std::make_unique<Palette>();
    *m_renderedPalette = *unit1().palette;
}

void ColourMenu::screenRenderCompleted()
{
    // Points of another size than the shown picture cannot be laid over it, so they do not count
    // as valid.
    m_keptValid =
        m_kept.width == m_form->Image1->picture().width() && m_kept.height == m_form->Image1->picture().height();
    // The rows were drawn in the density of the picture before; the picture's own replaces it (a
    // smooth render's norms are always its own, so this re-colours and never draws again).
    if (m_keptValid && m_kept.ownNorms && m_smooth && m_settings.autoDensity &&
        keptDensity(m_settings.transfer) != m_settings.density)
        apply(true, m_settings, false);
}

void ColourMenu::updateMenu()
{
    (m_smooth ? Glatt1 : Stufen1)->setChecked(true);
    const bool fromFile = m_settings.gradient.format.has_value();
    if (fromFile) {
        m_fileGradient->setText(m_settings.gradient.name);
        m_fileGradient->setVisible(true);
    }
    // A file's gradient may bear the name of a built-in one, so it is matched by its action and
    // the others by their text. The file entry keeps its last name and is therefore left out of
    // the comparison of texts.
    for (QAction *a : gradients->actions())
        a->setChecked(fromFile ? a == m_fileGradient : a != m_fileGradient && a->text() == m_settings.gradient.name);
    for (QAction *a : transfers->actions())
        a->setChecked(a->data().toInt() == int(m_settings.transfer));
    DichteAutomatisch1->setChecked(m_settings.autoDensity);
    // The panel marks this as showing, so its sliders do not report the new values back as
    // changes.
    if (m_panel)
        m_panel->showSettings();
}

void ColourMenu::FarbverlaufLaden1Click(QObject *)
{
    const QString path =
        askFileName(m_form, {FileRequest::Open, QStringLiteral("Farbverlauf laden"), gradientFilter, {}});
    if (path.isEmpty())
        return;
    ColourSettings s = m_settings;
    s.gradient = readGradientFile(path);
    choose(true, s);
    // Set last, so a file that cannot be read or a choice that fails keeps the gradient loaded
    // before.
    m_loaded = s.gradient;
}

namespace {

// A number asked for with six decimals, written with the decimal separator of the window's fields.
double askNumber(QWidget *parent, const QString &title, const QString &label, double value, double min, double max,
                 bool *ok)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::DoubleInput);
    // Must precede the range and the value, which the spin box rounds to its decimals: with only
    // two, a minimum of 1e-6 would become 0.
    dialog.setDoubleDecimals(6);
    dialog.setDoubleRange(min, max);
    dialog.setDoubleValue(value);
    QLocale locale =
        unit1().numberFormat.decimalSeparator == u',' ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    // Without this the German locale would take a point for a group separator and read 1.500 as
    // 1500.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    dialog.setLocale(locale);
    *ok = dialog.exec() == QDialog::Accepted;
    // Returned after a cancel too, so callers look at *ok first.
    return dialog.doubleValue();
}

} // namespace

void ColourMenu::Dichte1Click(QObject *)
{
    bool ok = false;
    const double density =
        askNumber(m_form, QStringLiteral("Dichte"), QStringLiteral("Wie oft der Verlauf auf 64 Stufen durchläuft:"),
                  m_settings.density, 1e-6, ColourSettings::kMaxDensity, &ok);
    if (!ok)
        return;
    ColourSettings s = m_settings;
    s.density = density;
    // Otherwise apply() would put the worked-out density back in place of the typed one. Accepting
    // the dialog unchanged also fixes the density, at the six decimals shown: 0.12345678 becomes
    // 0.123457.
    s.autoDensity = false;
    choose(true, s);
}

void ColourMenu::DichteAutomatisch1Click(QObject *)
{
    ColourSettings s = m_settings;
    // Qt has flipped the check mark before triggered arrives, so this is the state asked for.
    // Switched off, the density last worked out stays as a fixed one.
    s.autoDensity = DichteAutomatisch1->isChecked();
    choose(true, s);
}

void ColourMenu::FarbenEinstellen1Click(QObject *)
{
    // Made at the first opening and then kept, as closing the panel only hides it.
    if (!m_panel)
        m_panel = new ColourPanel(this, m_form);
    m_panel->showSettings();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void ColourMenu::Versatz1Click(QObject *)
{
    bool ok = false;
    const double offset =
        askNumber(m_form, QStringLiteral("Versatz"), QStringLiteral("Wo im Verlauf die Farben beginnen (0 bis 1):"),
                  m_settings.offset, 0, 1, &ok);
    if (!ok)
        return;
    ColourSettings s = m_settings;
    s.offset = offset;
    choose(true, s);
}

void ColourMenu::Innenfarbe1Click(QObject *)
{
    const QColor colour =
        QColorDialog::getColor(QColor::fromRgb(m_settings.interior), m_form, QStringLiteral("Innenfarbe"));
    // A cancelled dialog returns an invalid colour.
    if (!colour.isValid())
        return;
    ColourSettings s = m_settings;
    // The alpha byte is held at 0xff, so the interior stays opaque.
    s.interior = colour.rgb() | 0xff000000u;
    choose(true, s);
}

} // namespace mb
