#pragma once

#include "Colouring.h"
#include "Palette.h"
#include "Render.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class TForm1;

namespace mb {

class ColourPanel;

// The menu "Farbe": how the picture is coloured. "Stufen" paints each point in its scheme's
// palette colour, as the window always has; "Glatt" colours it smoothly through a gradient (a
// built-in one or one read from a file) with a transfer, density, offset and interior colour.
// The screen render keeps each pixel's count and last |z|^2 (KeptPoints, 20 bytes a pixel), so a
// new choice re-colours the shown picture at once, without rendering; the export renders with the
// colouring chosen. The density follows the picture's counts ("Dichte automatisch", on at start)
// until the user gives one. "Farben einstellen …" opens a panel beside the window whose sliders
// re-colour the picture as they move, and which cycles the colours.
class ColourMenu : public QObject {
public:
    explicit ColourMenu(TForm1 *form);
    ~ColourMenu() override;

    QMenu *Farbe1;
    QAction *Stufen1, *Glatt1, *FarbverlaufLaden1, *Dichte1, *DichteAutomatisch1, *Versatz1, *Innenfarbe1;
    QAction *FarbenEinstellen1;
    // Not shown: triggered when the panel's changes come to rest, so that whoever follows the
    // entries of this menu (the big view draws itself again) follows the panel too.
    QAction *FarbenUebernommen1;
    QActionGroup *colourings, *gradients, *transfers;

    void FarbverlaufLaden1Click(QObject *sender);
    void Dichte1Click(QObject *sender);
    void DichteAutomatisch1Click(QObject *sender);
    void Versatz1Click(QObject *sender);
    void Innenfarbe1Click(QObject *sender);
    void FarbenEinstellen1Click(QObject *sender);

    // The panel of "Farben einstellen …"; none before it was first opened.
    ColourPanel *panel() const { return m_panel; }

    // The colouring as the view record carries it: empty for "Stufen", else formatColouring's text.
    QString colouringText() const;
    // Takes a colouring from that text (a view opened or pasted): the menu shows it and the picture
    // is re-coloured. A text that cannot be read throws and changes nothing.
    void applyColouringText(const QString &text);
    // Chooses smooth colouring or the palette, with the settings, and re-colours the picture. A
    // picture whose run was stopped has no complete points to re-colour: its view is drawn again.
    void choose(bool smooth, const ColourSettings &settings);
    // The panel's change: smooth colouring with the settings, the picture re-coloured. Nothing
    // while a run holds the window (its renders read the colouring).
    void adjust(const ColourSettings &settings);
    // The panel's changes came to rest: FarbenUebernommen1 is triggered.
    void settle();

    bool smooth() const { return m_smooth; }
    const ColourSettings &settings() const { return m_settings; }
    // Whether the shown picture can be re-coloured: a screen render completed.
    bool canRecolour() const { return m_keptValid; }

    // Called after the shown picture was re-coloured (the views as files take the new colouring).
    std::function<void()> recoloured;
    // Draws the shown view again: smooth colours of a picture whose kept norms are not its own, or
    // of a stopped one.
    std::function<void()> drawAgain;

private:
    // What the form's renders read: always this object while smooth colours are chosen, so a view
    // that keeps the form's colouring (the big view's) never holds one that is gone. It passes the
    // points on to the colouring now chosen, which changes only while no run holds the window.
    class Forwarded : public PointColours {
    public:
        const SmoothColouring *to = nullptr;
        QRgb colour(int32_t count, const Extended &lastNorm, int32_t maxiter) const noexcept override
        {
            return to->colour(count, lastNorm, maxiter);
        }
        void colourRow(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes, std::size_t n,
                       int32_t maxiter, QRgb *out) const noexcept override
        {
            to->colourRow(counts, lastNorms, indexes, n, maxiter, out);
        }
    };

    void screenRenderStarting();
    void screenRenderCompleted();
    // `resolve`: an automatic density is worked out from the shown picture's points (when it has
    // complete ones); else the settings' density is taken as it is.
    void apply(bool smooth, const ColourSettings &settings, bool drawStopped, bool resolve = true);
    QImage recolouredPicture(bool smooth, const ColourSettings &settings) const;
    // automaticDensity of the kept points, worked out once per transfer and picture.
    double keptDensity(Transfer transfer);
    void updateMenu();

    TForm1 *m_form;
    bool m_smooth = false;
    ColourSettings m_settings = ColourSettings::defaults();
    // The smooth colouring last chosen, which m_forwarded passes on to; kept under "Stufen" too,
    // for a view that has not yet heard of the change and still holds m_forwarded.
    std::unique_ptr<SmoothColouring> m_colours;
    Forwarded m_forwarded;
    std::optional<double> m_keptDensities[3]; // keptDensity by transfer
    ColourPanel *m_panel = nullptr;
    KeptPoints m_kept;                          // filled by every screen render
    std::unique_ptr<Palette> m_renderedPalette; // the palette of the last screen render
    bool m_keptValid = false;
    bool m_stopped = false;            // the last screen render was stopped
    QAction *m_fileGradient = nullptr; // the entry of the gradient last read from a file
    Gradient m_loaded;                 // that gradient
};

} // namespace mb
