// The program's entry: the application object, the main window, the message loop.

#include "DisplayCheck.h"
#include "Handler.h"
#include "MainWindow.h"
#include "Translations.h"

#include "Exceptions.h"
#include "Version.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <optional>

int main(int argc, char *argv[])
{
    // --version and --help answer on the terminal, before anything needs a display.
    for (int i = 1; i < argc; ++i) {
        const bool version = std::strcmp(argv[i], "--version") == 0;
        if (version || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            if (version)
                std::printf("mandelbrot %s\n", mb::programVersion);
            else
                std::fputs("Aufruf: mandelbrot [--help] [--version] [Qt-Optionen]\n"
                           "Öffnet das Fenster Mandelbrot-Mengen zum Erkunden der Mandelbrot-Menge.\n"
                           "  -h, --help   zeigt diese Hilfe und endet\n"
                           "  --version    zeigt die Version und endet\n"
                           "Bilder auf der Befehlszeile: mandelbrot-render --help\n",
                           stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    // Without a display the program says so on one line and ends with exit code 1.
    std::optional<mb::DisplayCheck> displayCheck(std::in_place, argv[0]);
    QApplication application(argc, argv);
    displayCheck.reset();
    mb::installQtGermanTexts(application);
    QApplication::setStyle(QStringLiteral("Fusion"));
    mb::setApplicationTitle(mb::applicationTitle(QString::fromLocal8Bit(argv[0])));
    QApplication::setApplicationName(QStringLiteral("mandelbrot"));
    QApplication::setDesktopFileName(QStringLiteral("mandelbrot"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mandelbrot.png")));

    unit1().numberFormat = mb::systemNumberFormat();
    unit1().timeFormat = mb::systemTimeFormat();
    const mb::MainWindow window = mb::createMainWindow();
    TForm1 &form = *window.form;
    Form1 = &form;
    form.show();
    // The layout gives the outer size; once the desktop has framed the window, take its frame off.
    QTimer::singleShot(0, &form, [&form] {
        const QMargins frame = form.windowHandle() ? form.windowHandle()->frameMargins() : QMargins();
        if (!frame.isNull())
            form.resize(windowOuterSize.width() - frame.left() - frame.right(),
                        windowOuterSize.height() - frame.top() - frame.bottom());
    });
    const int code = QApplication::exec();
    Form1 = nullptr;
    return code;
}
