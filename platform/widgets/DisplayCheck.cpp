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
    if (!platform.empty() && platform.rfind("xcb", 0) != 0)
        return "the platform '" + platform + "' (QT_QPA_PLATFORM) could not be started";
    if (display.empty() && wayland.empty())
        return "DISPLAY is not set";
    if (display.empty())
        return "DISPLAY is not set (WAYLAND_DISPLAY='" + wayland + "' was not used)";
    return "cannot open display '" + display + "'";
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        g_held += qFormatLogMessage(type, context, message).toLocal8Bit().toStdString();
        g_held += '\n';
        return;
    }
    // Qt gives up on every platform it tried: say why in one line and end without the abort.
    const std::string line = g_program + ": no display found: " + cause() +
                             ". Run it on a graphical desktop, or set DISPLAY to a running X server "
                             "(for example DISPLAY=:0 " + g_program + "); pictures without a display: "
                             "mandelbrot-render --help\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    _exit(1);
}

} // namespace

DisplayCheck::DisplayCheck(const char *programPath)
{
    const std::string path = programPath ? programPath : "mandelbrot";
    const std::size_t slash = path.rfind('/');
    g_program = slash == std::string::npos ? path : path.substr(slash + 1);
    g_held.clear();
    g_previous = qInstallMessageHandler(onMessage);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(g_previous);
    std::fputs(g_held.c_str(), stderr);
    g_held.clear();
}

} // namespace mb
