/*
 * Swaps Qt's message handler for the lifetime of a DisplayCheck object and decides what becomes of
 * each message. Ordinary messages collect in g_held until the destructor prints them; a fatal one
 * ends the process with a single line built from the environment. The handler is a plain function
 * without a context pointer, so its state lives in globals, and only one such object should exist
 * at a time.
 */
#include "DisplayCheck.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mb {

namespace {

QtMessageHandler g_previous = nullptr;
std::string g_program;
std::string g_held; // Qt's messages while the platform is being opened

std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// What went wrong, in a few words, from what the environment asks of Qt.
std::string cause()
{
    const std::string platform = variable("QT_QPA_PLATFORM");
    const std::string display = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    // Only a value that begins with "xcb" goes on to the DISPLAY checks; another platform is named
    // as the cause itself, whatever DISPLAY holds.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0)
        return "die Plattform '" + platform + "' (QT_QPA_PLATFORM) lässt sich nicht starten";
    if (display.empty() && wayland.empty())
        return "DISPLAY ist nicht gesetzt";
    if (display.empty())
        return "DISPLAY ist nicht gesetzt (WAYLAND_DISPLAY='" + wayland + "' wird nicht genutzt)";
    return "die Anzeige '" + display + "' lässt sich nicht öffnen";
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        g_held += qFormatLogMessage(type, context, message).toLocal8Bit().toStdString();
        g_held += '\n';
        return;
    }
    // Qt gives up on every platform it tried: say why in one line and end without the abort.
    const std::string line = g_program + ": keine Anzeige gefunden: " + cause() +
                             ". Starten Sie es auf einer grafischen Oberfläche oder setzen Sie DISPLAY auf "
                             "einen laufenden X-Server (zum Beispiel DISPLAY=:0 " +
                             g_program + "); Bilder ohne Anzeige: mandelbrot-render --help\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Returning from a fatal message would let Qt abort. _exit also skips destructors and exit
    // handlers, so the held messages are not printed.
    _exit(1);
}

} // namespace

DisplayCheck::DisplayCheck(const char *programPath)
{
    const std::string path = programPath ? programPath : "mandelbrot";
    const std::size_t slash = path.rfind('/');
    // "/usr/bin/mandelbrot" becomes "mandelbrot"; a path without a slash is kept whole.
    g_program = slash == std::string::npos ? path : path.substr(slash + 1);
    g_held.clear();
    g_previous = qInstallMessageHandler(onMessage);
}

DisplayCheck::~DisplayCheck()
{
    // The old handler goes back first, so later messages no longer land in g_held.
    qInstallMessageHandler(g_previous);
    std::fputs(g_held.c_str(), stderr);
    g_held.clear();
}

} // namespace mb
