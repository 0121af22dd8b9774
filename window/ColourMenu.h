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

// The menu "Farbe": how the picture is coloured. "Stufen" paints each point in its scheme's
// palette colour, as the window always has; "Glatt" colours it smoothly through a gradient (a
// built-in one or one read from a file) with a transfer, density, offset and interior colour.
// The screen render keeps each pixel's count and last |z|^2 (KeptPoints, 20 bytes a pixel), so a
// new choice re-colours the shown picture at once, without rendering; the export renders with the
// colouring chosen.
class ColourMenu : public QObject {
public:
    explicit ColourMenu(TForm1 *form);

    QMenu *Farbe1;
    QAction *Stufen1, *Glatt1, *FarbverlaufLaden1, *Dichte1, *Versatz1, *Innenfarbe1;
    QActionGroup *colourings, *gradients, *transfers;

    void FarbverlaufLaden1Click(QObject *sender);
    void Dichte1Click(QObject *sender);
    void Versatz1Click(QObject *sender);
    void Innenfarbe1Click(QObject *sender);

    // The colouring as the view record carries it: empty for "Stufen", else formatColouring's text.
    QString colouringText() const;
    // Takes a colouring from that text (a view opened or pasted): the menu shows it and the picture
    // is re-coloured. A text that cannot be read throws and changes nothing.
    void applyColouringText(const QString &text);
    // Chooses smooth colouring or the palette, with the settings, and re-colours the picture. A
    // picture whose run was stopped has no complete points to re-colour: its view is drawn again.
    void choose(bool smooth, const ColourSettings &settings);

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
    void screenRenderStarting();
    void screenRenderCompleted();
    void apply(bool smooth, const ColourSettings &settings, bool drawStopped);
    QImage recolouredPicture(bool smooth, const ColourSettings &settings) const;
    void updateMenu();

    TForm1 *m_form;
    bool m_smooth = false;
    ColourSettings m_settings = ColourSettings::defaults();
    std::unique_ptr<SmoothColouring> m_colours; // what the render reads; none for "Stufen"
    KeptPoints m_kept;                          // filled by every screen render
    std::unique_ptr<Palette> m_renderedPalette; // the palette of the last screen render
    bool m_keptValid = false;
    bool m_stopped = false;            // the last screen render was stopped
    QAction *m_fileGradient = nullptr; // the entry of the gradient last read from a file
    Gradient m_loaded;                 // that gradient
};

} // namespace mb
