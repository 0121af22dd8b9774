// Renders one view on the command line with the same core as the window and prints its step total.

#include "Bitmap.h"
#include "Conversions.h"
#include "Exceptions.h"
#include "Palette.h"
#include "Render.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QSaveFile>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *usage =
    "usage: mandelbrot-render [--view XMIN XMAX YMAX YMIN] [--limit N]\n"
    "                         [--scheme simple|complex|all-or-nothing] [--size W H]\n"
    "                         [--out FILE.png] [--help]\n"
    "\n"
    "Renders the view, prints \"steps N\" (the step total over all (W+1) x (H+1) points)\n"
    "and, with --out, writes the picture as an 8-bit RGB PNG.\n"
    "Defaults: --view -2 1 1.6 -1.6 --limit 50 --scheme simple --size 500 500.\n"
    "Bounds use \".\" as the decimal separator. The limit lies in 2..500 for simple,\n"
    "2..58000 otherwise.\n";

struct UsageError {
    std::string what;
};

struct Options {
    mb::BoundTexts texts{QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")};
    int32_t limit = 50;
    mb::Scheme scheme = mb::Scheme::Simple;
    int width = 500;
    int height = 500;
    std::optional<QString> out;
    bool help = false;
};

int32_t parseInteger(const char *text, const char *what)
{
    try {
        return mb::StrToInt(QString::fromLocal8Bit(text));
    } catch (const mb::EConvertError &) {
        throw UsageError{std::string(what) + " must be an integer: '" + text + "'"};
    }
}

Options parse(int argc, char **argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto need = [&](std::size_t i, std::size_t n) {
        if (i + n >= args.size())
            throw UsageError{args[i] + " needs " + std::to_string(n) + " value(s)"};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--view") {
            need(i, 4);
            o.texts = {QString::fromLocal8Bit(argv[i + 2]), QString::fromLocal8Bit(argv[i + 3]),
                       QString::fromLocal8Bit(argv[i + 4]), QString::fromLocal8Bit(argv[i + 5])};
            const mb::NumberFormat point{u'.'};
            for (const QString *t : {&o.texts.xmin, &o.texts.xmax, &o.texts.ymax, &o.texts.ymin}) {
                try {
                    mb::StrToFloat(*t, point);
                } catch (const mb::EConvertError &e) {
                    throw UsageError{e.message().toStdString()};
                }
            }
            i += 4;
        } else if (a == "--limit") {
            need(i, 1);
            o.limit = parseInteger(argv[i + 2], "--limit");
            i += 1;
        } else if (a == "--scheme") {
            need(i, 1);
            const std::string s = args[i + 1];
            if (s == "simple")
                o.scheme = mb::Scheme::Simple;
            else if (s == "complex")
                o.scheme = mb::Scheme::Complex;
            else if (s == "all-or-nothing")
                o.scheme = mb::Scheme::AllOrNothing;
            else
                throw UsageError{"unknown scheme '" + s + "'"};
            i += 1;
        } else if (a == "--size") {
            need(i, 2);
            o.width = parseInteger(argv[i + 2], "--size width");
            o.height = parseInteger(argv[i + 3], "--size height");
            i += 2;
        } else if (a == "--out") {
            need(i, 1);
            o.out = QString::fromLocal8Bit(argv[i + 2]);
            i += 1;
        } else {
            throw UsageError{"unknown argument '" + a + "'"};
        }
    }
    const int32_t max = mb::schemeLimits(o.scheme).max;
    if (o.limit < 2 || o.limit > max)
        throw UsageError{"--limit must lie in 2.." + std::to_string(max) + " for this scheme"};
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n\n%s", e.what.c_str(), usage);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }

    try {
        auto palette = std::make_unique<mb::Palette>();
        mb::fillScheme(*palette, options.scheme);

        mb::RenderState state;
        mb::TBitmap bitmap;
        bitmap.setWidth(options.width);
        bitmap.setHeight(options.height);

        const bool terminal = isatty(STDERR_FILENO);
        const auto start = std::chrono::steady_clock::now();
        bool shown = false;
        mb::RenderOptions renderOptions;
        renderOptions.countSteps = true;
        renderOptions.progress = [&](int done, int total) {
            if (!terminal || std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
                return;
            std::fprintf(stderr, "\r%d of %d rows", done, total);
            shown = true;
        };
        const mb::RenderInput input{options.texts, options.limit, mb::NumberFormat{u'.'}, palette.get()};
        try {
            mb::renderView(state, bitmap, input, renderOptions);
        } catch (...) {
            if (shown)
                std::fputs("\n", stderr);
            throw;
        }
        if (shown)
            std::fputs("\r\033[K", stderr);

        if (options.out) {
            // Written aside and moved into place, so a failed run leaves no partial file.
            QSaveFile file(*options.out);
            const QImage rgb = bitmap.hasPixels() ? bitmap.image().convertToFormat(QImage::Format_RGB888) : QImage();
            QImageWriter writer(&file, "png");
            if (rgb.isNull() || !file.open(QIODevice::WriteOnly) || !writer.write(rgb) || !file.commit()) {
                std::fprintf(stderr, "mandelbrot-render: cannot write '%s'%s\n", qPrintable(*options.out),
                             rgb.isNull() ? ": the picture has no pixels" : "");
                return 1;
            }
        }
        std::printf("steps %lld\n", static_cast<long long>(state.insgesamt));
        return 0;
    } catch (const mb::Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
