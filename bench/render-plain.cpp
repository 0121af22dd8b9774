// The plain one-thread loop on the command line: the same arguments as mandelbrot-render (without
// --out) and the same "steps N" line, so whole runs of the two can be timed against each other.

#include "Bitmap.h"
#include "Conversions.h"
#include "Exceptions.h"
#include "Palette.h"
#include "ReferenceRender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Options are read left to right, and one given twice keeps its last value. The exit status is 2
// for a command line that cannot be used, 1 when the render throws an mb::Exception and 0 once the
// steps are printed.
int main(int argc, char **argv)
{
    mb::BoundTexts texts{QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")};
    int32_t limit = 50;
    mb::Scheme scheme = mb::Scheme::Simple;
    int width = 500;
    int height = 500;
    for (int i = 1; i < argc; ++i) {
        // Must run before argv[i + 1] to argv[i + n] are read: with "--limit" as the last of argc
        // = 2 arguments, i + n = 2 is already past the end and the program stops.
        auto has = [&](int n) {
            if (i + n >= argc) {
                std::fprintf(stderr, "mandelbrot-render-plain: %s needs %d value(s)\n", argv[i], n);
                std::exit(2);
            }
        };
        if (!std::strcmp(argv[i], "--view")) {
            has(4);
            // The bounds are handed on as text, so no digits are lost to a double here.
            texts = {QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]),
                     QString::fromLocal8Bit(argv[i + 3]), QString::fromLocal8Bit(argv[i + 4])};
            i += 4;
        } else if (!std::strcmp(argv[i], "--limit")) {
            has(1);
            limit = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--scheme")) {
            has(1);
            const char *s = argv[++i];
            scheme = !std::strcmp(s, "complex")          ? mb::Scheme::Complex
                     : !std::strcmp(s, "all-or-nothing") ? mb::Scheme::AllOrNothing
                                                         : mb::Scheme::Simple;
        } else if (!std::strcmp(argv[i], "--size")) {
            has(2);
            width = std::atoi(argv[i + 1]);
            height = std::atoi(argv[i + 2]);
            i += 2;
        } else {
            std::fprintf(stderr,
                         "usage: mandelbrot-render-plain [--view XMIN XMAX YMAX YMIN] [--limit N]\n"
                         "                               [--scheme simple|complex|all-or-nothing] [--size W H]\n");
            return 2;
        }
    }
    try {
        // RenderInput gets a plain pointer to the palette, so the palette has to live until the
        // render call has returned.
        auto palette = std::make_unique<mb::Palette>();
        mb::fillScheme(*palette, scheme);
        mb::RenderState state;
        mb::TBitmap bitmap;
        bitmap.setWidth(width);
        bitmap.setHeight(height);
        referenceRenderView(state, bitmap, mb::RenderInput{texts, limit, mb::NumberFormat{u'.'}, palette.get()}, true);
        // The cast makes the argument match %lld whatever integer type insgesamt has.
        std::printf("steps %lld\n", static_cast<long long>(state.insgesamt));
        return 0;
    } catch (const mb::Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
