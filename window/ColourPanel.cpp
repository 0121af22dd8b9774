/*
 * Moves the settings of the smooth colours with sliders and check boxes, and cycles the offset
 * with a timer. The menu holds the settings: a control copies them, changes its own field, passes
 * them to adjust() and reads them back through showSettings(), so the controls show what was
 * accepted. m_showing is set during that reading back, which keeps the setters' signals from
 * counting as changes by the user. Once the controls are still, m_rest has the menu settle;
 * cycling does so itself when it stops.
 */
#include "ColourPanel.h"

#include "ColourMenu.h"
#include "Handler.h"
#include "RunGuard.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace mb {

namespace {

constexpr int kDecades = 6; // the density slider runs from 10^-6 to 10^6
constexpr int kOffsetSteps = 1000;
constexpr int kRestMilliseconds = 300;

// The transfer slider's position indexes both arrays, so they must keep the same order. The
// slider's range, the clamp in its handler and the search in showValues() all count on three
// entries.
const Transfer transferOrder[] = {Transfer::Linear, Transfer::SquareRoot, Transfer::Logarithmic};
const char *const transferTexts[] = {"Linear", "Quadratwurzel", "Logarithmisch"};

// The slider is logarithmic: step 0 is 1, step 20 is 10^0.5 or about 3.162, and step -40 is 0.1.
// The clamp keeps the slider's ends within the densities allowed.
double densityAt(int step)
{
    const double d = std::pow(10.0, double(step) / ColourPanel::kDensityStepsPerDecade);
    return std::clamp(d, kMinAutomaticDensity, ColourSettings::kMaxDensity);
}

// Rounds to the nearest step, so the way back is not exact: a density of 3 gives step 19, which
// stands for about 2.985. The density must be above 0, as the logarithm of 0 is infinite and
// cannot be rounded.
int stepOfDensity(double density)
{
    const int n = kDecades * ColourPanel::kDensityStepsPerDecade;
    return std::clamp(int(std::lround(std::log10(density) * ColourPanel::kDensityStepsPerDecade)), -n, n);
}

// A number as the fields write it: four significant digits with their decimal separator.
QString numberText(double value, int digits)
{
    // Very small and very large values come out with an exponent, such as 1e-06.
    QString text = QString::number(value, 'g', digits);
    return text.replace(u'.', unit1().numberFormat.decimalSeparator);
}

QSlider *makeSlider(int min, int max, int page)
{
    // Made without a parent; the panel becomes its parent through the grid layout.
    auto *s = new QSlider(Qt::Horizontal);
    s->setRange(min, max);
    s->setPageStep(page);
    s->setMinimumWidth(240);
    return s;
}

} // namespace

ColourPanel::ColourPanel(ColourMenu *menu, QWidget *parent) : QDialog(parent), m_menu(menu)
{
    setWindowTitle(QStringLiteral("Farben einstellen"));
    setModal(false);

    const int n = kDecades * kDensityStepsPerDecade;
    density = makeSlider(-n, n, kDensityStepsPerDecade);
    density->setTickPosition(QSlider::TicksBelow);
    density->setTickInterval(kDensityStepsPerDecade);
    offset = makeSlider(0, kOffsetSteps, kOffsetSteps / 10);
    transfer = makeSlider(0, 2, 1);
    transfer->setTickPosition(QSlider::TicksBelow);
    transfer->setTickInterval(1);
    densityText = new QLabel;
    offsetText = new QLabel;
    transferText = new QLabel;
    // Room for the longest transfer name, so the columns keep their width while the texts change.
    for (QLabel *l : {densityText, offsetText, transferText})
        l->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Quadratwurzel")));
    automatic = new QCheckBox(QStringLiteral("automatisch"));
    automatic->setToolTip(QStringLiteral("Die Dichte richtet sich nach den Stufen des Bildes."));
    cycling = new QCheckBox(QStringLiteral("Farben durchlaufen"));
    cycling->setToolTip(QStringLiteral("Der Versatz läuft von selbst weiter, bis Esc gedrückt wird."));
    closeButton = new QPushButton(QStringLiteral("Schließen"));
    // Push buttons in a dialog are pressed by Enter by default, which would close the panel.
    closeButton->setAutoDefault(false);

    auto *grid = new QGridLayout;
    const std::pair<const char *, QSlider *> rows[] = {
        {"Dichte", density}, {"Versatz", offset}, {"Übertragung", transfer}};
    int row = 0;
    for (const auto &[text, slider] : rows) {
        auto *label = new QLabel(QString::fromUtf8(text));
        label->setBuddy(slider);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        ++row;
    }
    grid->addWidget(densityText, 0, 2);
    grid->addWidget(offsetText, 1, 2);
    grid->addWidget(transferText, 2, 2);
    grid->addWidget(automatic, 0, 3);
    grid->addWidget(cycling, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto *all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);

    // Each control changes its own setting only: an automatic density worked out to a value
    // between two steps of its slider stays as it is when the offset moves.
    connect(density, &QSlider::valueChanged, this, [this](int step) {
        if (m_showing)
            return;
        ColourSettings s = m_menu->settings();
        s.density = densityAt(step);
        // Moving the density by hand ends the automatic one; otherwise adjust() would work the
        // density out again and the slider would spring back.
        s.autoDensity = false;
        guarded([&] { m_menu->adjust(s); });
        changed();
    });
    connect(automatic, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        ColourSettings s = m_menu->settings();
        // Switched on, the density is worked out in adjust(), and changed() then moves the density
        // slider to it.
        s.autoDensity = on;
        guarded([&] { m_menu->adjust(s); });
        changed();
    });
    connect(offset, &QSlider::valueChanged, this, [this](int step) {
        if (m_showing)
            return;
        ColourSettings s = m_menu->settings();
        // Step 250 of 1000 is an offset of 0.25.
        s.offset = double(step) / kOffsetSteps;
        guarded([&] { m_menu->adjust(s); });
        changed();
    });
    connect(transfer, &QSlider::valueChanged, this, [this](int index) {
        if (m_showing)
            return;
        ColourSettings s = m_menu->settings();
        s.transfer = transferOrder[std::clamp(index, 0, 2)];
        guarded([&] { m_menu->adjust(s); });
        changed();
    });
    connect(cycling, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        if (on)
            startCycling();
        else
            stopCycling();
    });
    // Hiding goes through hideEvent(), which also ends the cycling.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::hide);

    m_cycle.setInterval(kCycleMilliseconds);
    connect(&m_cycle, &QTimer::timeout, this, [this] { guarded([this] { cycleStep(); }); });
    m_rest.setSingleShot(true);
    m_rest.setInterval(kRestMilliseconds);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        // While the colours cycle they are not at rest; stopCycling() calls settle() itself.
        if (!isCycling())
            guarded([this] { m_menu->settle(); });
    });
    showSettings();
}

ColourPanel::~ColourPanel()
{
    m_cycle.stop();
    // The filter is still installed if the panel is destroyed while cycling; removing one that is
    // not installed does nothing.
    qApp->removeEventFilter(this);
}

void ColourPanel::showSettings()
{
    showValues(m_menu->settings());
}

// The sliders snap to their steps while the texts are written from the settings themselves: a
// density of 3 puts the slider on step 19, yet the text reads 3. The cycling box follows the
// timer's state.
void ColourPanel::showValues(const ColourSettings &s)
{
    m_showing = true;
    density->setValue(stepOfDensity(s.density));
    automatic->setChecked(s.autoDensity);
    offset->setValue(int(std::lround(s.offset * kOffsetSteps)));
    int index = 0;
    while (index < 2 && transferOrder[index] != s.transfer)
        ++index;
    transfer->setValue(index);
    cycling->setChecked(isCycling());
    m_showing = false;
    densityText->setText(numberText(s.density, 4));
    offsetText->setText(numberText(s.offset, 3));
    transferText->setText(QString::fromUtf8(transferTexts[index]));
}

void ColourPanel::changed()
{
    // A change refused (a run holds the window) leaves the sliders where the settings are.
    showSettings();
    // Starting a running timer begins its wait anew, so a drag of many steps settles once, 300 ms
    // after its last change.
    m_rest.start();
}

void ColourPanel::startCycling()
{
    if (isCycling())
        return;
    if (!m_menu->smooth())
        guarded([this] { m_menu->adjust(m_menu->settings()); }); // the colours that cycle
    m_cycle.start();
    // Installed on the application to see the keys of its other windows, and only while the
    // colours cycle.
    qApp->installEventFilter(this);
    showSettings();
}

void ColourPanel::stopCycling()
{
    if (!isCycling())
        return;
    // The timer stops first, because isCycling() reads it: showSettings() then unticks the box,
    // and a further call returns at once. settle() reports the final offset, which the single
    // steps did not.
    m_cycle.stop();
    qApp->removeEventFilter(this);
    showSettings();
    m_menu->settle();
}

void ColourPanel::cycleStep()
{
    // Not behind a run (its renders read the colouring), nor over a picture without complete points.
    if (RunGuard::running() || !m_menu->canRecolour())
        return;
    if (!m_menu->smooth()) { // "Stufen" chosen meanwhile: nothing left to cycle
        stopCycling();
        return;
    }
    ColourSettings s = m_menu->settings();
    // 200 steps of 40 ms make a full pass, about 8 seconds. Past the end the offset wraps: 0.998
    // becomes 1.003 and then 0.003.
    s.offset += kCycleStep;
    if (s.offset >= 1)
        s.offset -= 1;
    // Calls adjust() without changed(), so m_rest is not started; the sliders follow through the
    // menu's update.
    m_menu->adjust(s);
}

void ColourPanel::hideEvent(QHideEvent *event)
{
    stopCycling();
    QDialog::hideEvent(event);
}

void ColourPanel::keyPressEvent(QKeyEvent *event)
{
    // Esc while the colours cycle stops them; the panel stays open for the next Esc.
    if (event->key() == Qt::Key_Escape && isCycling()) {
        stopCycling();
        // Ends the key here, since QDialog would close the panel on it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ShortcutOverride is looked at besides KeyPress, because an Esc taken by a shortcut does not
// arrive as a KeyPress. Both are QKeyEvents, so the cast holds once the type is tested.
bool ColourPanel::eventFilter(QObject *watched, QEvent *event)
{
    // While the colours cycle, Esc in any of the program's other windows stops them and does there
    // what it always does.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && isCycling() &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        if (!widget || widget->window() != this)
            stopCycling();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mb
