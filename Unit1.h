#pragma once

#include "Bitmap.h"
#include "Conversions.h"
#include "Explore.h"
#include "Palette.h"
#include "Render.h"
#include "RenderState.h"
#include "ScrollBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <memory>
#include <optional>
#include <vector>

namespace mb {
class ExtendedViews;

// What a poster's render counted: its step total as decimal text, and where the arithmetic counts
// them the points it could not decide.
struct PosterTotals {
    QString steps;
    std::optional<int64_t> undecided;
};

// Holds the window for the length of a Start run while the render's threads work; the live-run
// controller is one.
class RunHolder {
public:
    virtual ~RunHolder() = default;
    // Whether a run holds the window now: no second run starts inside one.
    virtual bool running() const = 0;
    // Holds the window until release; the options carry the run's stop flag and progress report.
    virtual RenderOptions hold() = 0;
    virtual void release() noexcept = 0;
};

// The gestures on a picture: the view of a dragged rectangle, of wheel notches about a pixel and of
// a double click's centring, and the point under the pointer as the tooltip shows it (empty: none).
class PictureMaths {
public:
    virtual ~PictureMaths() = default;
    virtual BoundTexts rectangleView(const PixelRect &rect) const = 0;
    virtual BoundTexts wheelView(QPoint pixel, int notches) const = 0;
    virtual BoundTexts centredView(QPoint pixel) const = 0;
    virtual QString pointText(QPoint pixel) const = 0;
};

// The arithmetic of the views: Start renders with it, the step total is its text, and the
// navigation buttons take their new bounds from it. The form always holds one: the extended one
// from the start, another while the user has switched it on.
class ViewArithmetic : public PictureMaths {
public:
    virtual ~ViewArithmetic() = default;
    // The screen render: draws the view of `input` into `surface` (at its size) as iterieren does,
    // reporting finished rows, progress and stops through `options`.
    virtual void render(TBitmap &surface, const RenderInput &input, const RenderOptions &options) = 0;
    // The export render: a new bitmap sized from the two size texts, as exportieren makes it.
    virtual void renderExport(std::unique_ptr<TBitmap> &bitmap, const QString &widthText, const QString &heightText,
                              const RenderInput &input, const RenderOptions &options) = 0;
    // The iteration limit a render takes, where the scroll bar stands at `scrollBar`.
    virtual int32_t limit(int32_t scrollBar) const { return scrollBar; }
    // The step total of the last screen render (a stopped one: the steps done), as decimal text.
    virtual QString stepsText() const = 0;
    // "Tiefer", "Weiter" and the pans for a picture of width x height pixels.
    virtual BoundTexts zoomIn(const BoundTexts &fields, int width, int height) const = 0;
    virtual BoundTexts zoomOut(const BoundTexts &fields, int width, int height) const = 0;
    virtual BoundTexts pan(int direction, const BoundTexts &fields, int width, int height) const = 0;
    // Whether the fields show the ends of the texts the navigation writes, where long texts' digits
    // change.
    virtual bool showsTextEnds() const { return false; }
    // The precision a view drawn with it carries in its files and in the history; empty: extended.
    virtual QString precision() const { return {}; }
    // Puts a view's limit in place (the history, a file): the scroll bar's position, or a limit of
    // its own where the scroll bar cannot take it.
    virtual void takeLimit(int32_t limit) = 0;
    // Another arithmetic took over the views: a limit of its own goes.
    virtual void released() {}
    // The form took it for its views (true) or another one (false).
    virtual void selected(bool) {}
    // The step total of the last screen render where it fits 64 bits, and the points no arithmetic
    // decided where it counts them.
    virtual std::optional<int64_t> steps() const = 0;
    virtual std::optional<int64_t> undecided() const { return std::nullopt; }
    // "Poster speichern …": the memory for each column of a width x height poster of `supersample`
    // samples a pixel along each axis, what is refused before the file is asked for (for a
    // supersampled poster: of the grid of its samples), and the rows handed to `sink` in order with
    // the step total as decimal text (stopped: RenderStopped after the rows handed over);
    // options.supersample gives the samples.
    virtual qsizetype posterBytesPerColumn(uint32_t width, uint32_t height, int supersample) const = 0;
    virtual void checkPoster(const RenderInput &input, uint32_t width, uint32_t height) const = 0;
    virtual PosterTotals renderPoster(uint32_t width, uint32_t height, const RenderInput &input,
                                      const RenderOptions &options, const RowSink &sink) = 0;
    // Its gestures (PictureMaths) work on the form's picture last drawn, by any arithmetic; these
    // on another picture of this arithmetic, drawn from `texts` at width x height pixels (a throw:
    // texts it cannot read).
    virtual std::unique_ptr<PictureMaths> mathsOf(const BoundTexts &texts, int width, int height) const = 0;
};
} // namespace mb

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
    mb::Scheme scheme = mb::Scheme::Simple; // the scheme last chosen
};
Unit1Module &unit1();
void resetUnit1(); // a fresh module, as at program start (tests)

// The window's outer size on the screen, frame included.
inline constexpr QSize windowOuterSize{736, 736};

// The window of the Parts: its controls, their handlers and the renders of a Start run. Features
// beyond them are controllers attached to it (see MainWindow.h); the form announces what happens
// through its signals and offers them the few operations below.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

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

    // ---- What the window's features build on ----
    // The bound fields' texts: xmin, xmax, ymax, ymin. Writing leaves a field whose text is the
    // same untouched.
    mb::BoundTexts boundTexts() const;
    void setBoundTexts(const mb::BoundTexts &texts);
    // The bound fields' texts at start, with the module's decimal separator.
    static mb::BoundTexts startBoundTexts();
    // What a screen render reads from the controls now.
    mb::RenderInput renderInput() const;
    // The scheme as its button sets it: palette, limit range and the limit's start value.
    void chooseScheme(mb::Scheme scheme);
    // "Start!" as its button runs it, when the button is enabled.
    bool canStart() const { return Button1->isEnabled(); }
    void startIfEnabled();
    // The top-level menu with this title, added after the others on first use.
    QMenu *menu(const QString &title);
    // The colouring the renders use in place of the palette (none: the palette), and where the
    // screen render keeps each pixel's count and last |z|^2 (none: nowhere).
    void setColouring(const mb::PointColours *colours, mb::KeptPoints *keep)
    {
        m_colours = colours;
        m_keep = keep;
    }
    // Where the screen render keeps its pixels' counts and last |z|^2; none: nowhere.
    const mb::KeptPoints *keptPoints() const { return m_keep; }
    // How a Start run holds the window while the render's threads work; none: the run just blocks.
    void setRunHolder(mb::RunHolder *holder) { m_runHolder = holder; }
    // The arithmetic of the views from now on; none: the extended one, as at the start.
    void setViewArithmetic(mb::ViewArithmetic *arithmetic);
    mb::ViewArithmetic &viewArithmetic() const { return *m_arithmetic; }
    // The arithmetics the user can switch on beside the extended one.
    void addViewArithmetic(mb::ViewArithmetic *arithmetic) { m_others.push_back(arithmetic); }
    bool hasOtherArithmetics() const { return !m_others.empty(); }
    // The extended one, which the form holds from the start.
    mb::ExtendedViews &extendedViews() const { return *m_extended; }
    // The arithmetic whose views carry `precision` (empty: the extended one); none if there is none.
    mb::ViewArithmetic *arithmeticFor(const QString &precision) const;
    // A view of `precision` (the history, a file): its arithmetic takes over, and its limit.
    void takeView(mb::ViewArithmetic &arithmetic, int32_t limit);

signals:
    // A screen render is about to read the controls and redraw the picture.
    void screenRenderStarting();
    // The screen render drew the whole picture (not sent when it failed or was stopped).
    void screenRenderCompleted();
    // The user stopped the screen render: the rows it finished show its view, the others the
    // previous picture (white before the first). The render state holds the stopped view.
    void screenRenderStopped();
    // A Start run ended without being stopped.
    void startCompleted();

private:
    void pan(int direction);
    void exampleView(int number);

    void writeNavigation(const mb::BoundTexts &texts);

    mb::RunHolder *m_runHolder = nullptr;
    std::unique_ptr<mb::ExtendedViews> m_extended;
    mb::ViewArithmetic *m_arithmetic = nullptr;
    std::vector<mb::ViewArithmetic *> m_others;
    const mb::PointColours *m_colours = nullptr;
    mb::KeptPoints *m_keep = nullptr;
};

extern TForm1 *Form1;
