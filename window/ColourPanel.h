#pragma once

#include "Colouring.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace mb {

class ColourMenu;

// "Farben einstellen": a panel beside the window (not modal) with sliders for the density, the
// offset and the transfer of the smooth colours. Each move re-colours the shown picture from what
// its render kept, without rendering. "Farben durchlaufen" moves the offset on by itself (colour
// cycling) until it is unticked, the panel closes, Esc is pressed in one of the program's windows
// or "Stufen" is chosen. Nothing changes while a run holds the window.
class ColourPanel : public QDialog {
public:
    ColourPanel(ColourMenu *menu, QWidget *parent);
    ~ColourPanel() override;

    QSlider *density, *offset, *transfer;
    QCheckBox *automatic, *cycling;
    QLabel *densityText, *offsetText, *transferText;
    QPushButton *closeButton;

    // The sliders show the menu's settings (an automatic density as worked out for the picture).
    void showSettings();
    bool isCycling() const { return m_cycle.isActive(); }
    void startCycling();
    void stopCycling();

    // The density slider's steps: 40 a decade from 10^-6 to 10^6.
    static constexpr int kDensityStepsPerDecade = 40;
    // How far the offset moves at each step of the cycling, and how often.
    static constexpr double kCycleStep = 1.0 / 200;
    static constexpr int kCycleMilliseconds = 40;

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changed();
    void cycleStep();
    void showValues(const ColourSettings &s);

    ColourMenu *m_menu;
    bool m_showing = false; // the sliders are being set to the settings: no change of the user's
    QTimer m_cycle;
    QTimer m_rest; // the sliders' changes came to rest
};

} // namespace mb
