#pragma once

#include "Bitmap.h"
#include "Conversions.h"
#include "Explore.h"
#include "Palette.h"
#include "Render.h"
#include "RenderState.h"
#include "ScrollBar.h"
#include "ViewHistory.h"
#include "ViewRecord.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <memory>
#include <optional>

namespace mb {
class PictureGestures;
}

// The picture control: shows its bitmap at its own size in logical pixels, unscaled and unsmoothed.
class TImage : public QWidget {
public:
    explicit TImage(QWidget *parent) : QWidget(parent) {}
    mb::TBitmap &picture() { return m_picture; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    mb::TBitmap m_picture; // no pixels until the first screen render
};

// What the window's module keeps for the life of the program: the render state, the palette and
// the export bitmap, plus the formats read from the user's locale.
struct Unit1Module {
    mb::RenderState render;
    std::unique_ptr<mb::Palette> palette = std::make_unique<mb::Palette>();
    std::unique_ptr<mb::TBitmap> exportbild;
    mb::NumberFormat numberFormat;
    mb::TimeFormat timeFormat;
};
Unit1Module &unit1();
void resetUnit1(); // a fresh module, as at program start (tests)

// The window's outer size on the screen, frame included.
inline constexpr QSize windowOuterSize{736, 736};

class TForm1 : public QMainWindow {
public:
    explicit TForm1(QWidget *parent = nullptr);

    TImage *Image1;
    QPushButton *Button1;
    QLabel *StaticText1, *StaticText2, *StaticText3, *StaticText4, *StaticText5;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5;
    QLabel *StaticText6, *StaticText7, *StaticText8, *StaticText9;
    QLabel *Label1;
    QPushButton *Button3, *Button4;
    QCheckBox *CheckBox1;
    QLineEdit *Edit6, *Edit7;
    QLabel *StaticText10;
    mb::TScrollBar *ScrollBar1;
    QLabel *StaticText11;
    QLabel *Label2;
    QPushButton *Button5, *Button6, *Button7, *Button8, *Button9, *Button10, *Button11;
    QLabel *StaticText12, *StaticText13;
    QLabel *Label3;
    QLabel *StaticText14;
    QPushButton *Button12;
    QMenuBar *MainMenu1;
    QMenu *Programm1, *Beispiele1;
    QAction *N11, *N21, *N31, *Beenden1;
    QLabel *Label4;
    QLabel *StaticText15;

    // Handlers: each takes the sender and ignores it.
    void Button1Click(QObject *sender);
    void ScrollBar1Change(QObject *sender);
    void Beenden1Click(QObject *sender);
    void Button3Click(QObject *sender);
    void Button4Click(QObject *sender);
    void Button12Click(QObject *sender);
    void Button5Click(QObject *sender);
    void Button10Click(QObject *sender);
    void Button6Click(QObject *sender);
    void Button7Click(QObject *sender);
    void Button8Click(QObject *sender);
    void Button9Click(QObject *sender);
    void N11Click(QObject *sender);
    void N21Click(QObject *sender);
    void N31Click(QObject *sender);
    void Button11Click(QObject *sender);

    // The renders of a Start run; `options` carries its stop flag and progress report.
    void iterieren(const mb::RenderOptions &options = {});
    void exportieren(const mb::RenderOptions &options = {});

    // Re-reads the decimal separator and time format from the user's locale.
    void readLocale();

    QWidget *clientArea() const { return centralWidget(); }

    // ---- Exploring: pointing at the picture, the view history, keyboard habits ----
    // The menu "Ansicht" after "Beispiele", with "Zurück" (Alt+Left) and "Vor" (Alt+Right).
    QMenu *Ansicht1;
    QAction *Zurueck1, *Vor1;
    void Zurueck1Click(QObject *sender);
    void Vor1Click(QObject *sender);
    void startKeyPressed(QObject *sender); // F5

    mb::PictureGestures *pictureGestures() const { return m_exploring.gestures; }
    const mb::ViewHistory &viewHistory() const { return m_exploring.history; }
    const std::optional<mb::PictureGrid> &pictureGrid() const { return m_exploring.grid; }

    // ---- Views as files: the picture saved with its view; views opened, dropped, copied, pasted ----
    // "Bild speichern …" in "Programm"; "Ansicht öffnen …", "Ansicht kopieren", "Ansicht einfügen"
    // in "Ansicht". Opening or pasting a view fills the controls; only Start renders.
    QAction *BildSpeichern1, *AnsichtOeffnen1, *AnsichtKopieren1, *AnsichtEinfuegen1;
    void BildSpeichern1Click(QObject *sender);
    void AnsichtOeffnen1Click(QObject *sender);
    void AnsichtKopieren1Click(QObject *sender);
    void AnsichtEinfuegen1Click(QObject *sender);
    void viewFileDropped(const QString &path);
    // The view of the picture on the screen, as its screen render read it; none before the first
    // complete screen render.
    const std::optional<mb::ViewRecord> &shownView() const { return m_viewFiles.shown; }

private:
    void chooseScheme(mb::Scheme scheme);
    void pan(int direction);
    void exampleView(int number);
    mb::BoundTexts boundTexts() const;
    void setBoundTexts(const mb::BoundTexts &texts);
    mb::RenderInput renderInput() const;

    // ---- Exploring ----
    void setUpExploring();
    void pictureRendering();
    void pictureRendered();
    void startCompleted();
    void startFromGesture();
    void pictureRectangle(const mb::PixelRect &rect);
    void pictureWheel(QPoint pixel, int notches);
    void pictureWheelSettled();
    void pictureDoubleClick(QPoint pixel);
    QString picturePoint(QPoint pixel) const;
    void restoreView(bool forward);
    void updateHistoryActions();

    struct Exploring {
        std::optional<mb::PictureGrid> grid; // of the picture shown, once a screen render has completed
        bool wheelPending = false;           // the fields hold wheel notches not yet drawn
        int wheelNotches = 0;                // their sum, forward positive
        mb::ViewHistory history;
        mb::Scheme scheme = mb::Scheme::Simple; // the scheme last chosen
        mb::PictureGestures *gestures = nullptr;
    };
    Exploring m_exploring;

    // ---- Views as files ----
    void setUpViewFiles();
    void screenRenderStarting();
    void screenRenderCompleted();
    void openView(const mb::ViewRecord &record);
    void updateViewActions();

    struct ViewFiles {
        std::optional<mb::ViewRecord> reading; // what the screen render under way read
        std::optional<mb::ViewRecord> shown;   // the view of the picture on the screen
    };
    ViewFiles m_viewFiles;
};

extern TForm1 *Form1;
