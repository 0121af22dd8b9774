// Finds the minibrot near a point and times each search: the library's result as the command line
// prints it, with the time of the search and the proof in it. A period-10^4 minibrot at 1e-1000 is
// the figure in bench/RESULTS.md.
//
// Usage: mandelbrot-find-bench [--misiurewicz] RE IM RADIUS [ACCURACY]

#include "Find.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

mpq_class exactText(const std::string &text)
{
    // "d.ddd" or "d.ddde-N"
    std::size_t e = text.find_first_of("eE");
    std::string mantissa = text.substr(0, e);
    long exponent = e == std::string::npos ? 0 : std::stol(text.substr(e + 1));
    bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative || (!mantissa.empty() && mantissa[0] == '+'))
        mantissa.erase(0, 1);
    const std::size_t point = mantissa.find('.');
    if (point != std::string::npos) {
        exponent -= long(mantissa.size() - point - 1);
        mantissa.erase(point, 1);
    }
    mpq_class q(mpz_class(mantissa.empty() ? std::string("0") : mantissa, 10));
    mpz_class ten;
    mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    if (exponent < 0)
        q /= ten;
    else
        q *= ten;
    q.canonicalize();
    return negative ? mpq_class(-q) : q;
}

} // namespace

int main(int argc, char **argv)
{
    const bool misiurewicz = argc > 1 && std::string(argv[1]) == "--misiurewicz";
    if (misiurewicz) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [--misiurewicz] RE IM RADIUS [ACCURACY]\n", argv[0]);
        return 2;
    }
    mb::find::Search search;
    search.re = exactText(argv[1]);
    search.im = exactText(argv[2]);
    search.radius = exactText(argv[3]);
    if (argc > 4)
        search.accuracy = exactText(argv[4]);
    const auto start = std::chrono::steady_clock::now();
    // The orbit steps the search, Newton's method and the proof took, as the window's caption counts
    // them.
    mb::find::Progress progress;
    std::optional<mb::find::Minibrot> m;
    try {
        if (misiurewicz) {
            const std::optional<mb::find::Misiurewicz> p = mb::find::findMisiurewicz(search, nullptr, &progress);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!p) {
                std::printf("none (%.3f s)\n", seconds);
                return 1;
            }
            std::printf("preperiod %lld\nperiod %lld\ncentre %s %s\nradius %s\nbits %d\nseconds %.3f\n",
                        static_cast<long long>(p->preperiod), static_cast<long long>(p->period), p->re.c_str(),
                        p->im.c_str(), p->radius.c_str(), p->bits, seconds);
            return 0;
        }
        m = mb::find::findMinibrot(search, nullptr, &progress);
    } catch (const mb::find::InputError &e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!m) {
        std::printf("none (%.3f s)\n", seconds);
        return 1;
    }
    std::printf("period %lld\ncentre %s %s\nradius %s\nsize %s\nbits %d\nsteps %lld\nseconds %.3f\n",
                static_cast<long long>(m->period), m->re.c_str(), m->im.c_str(), m->radius.c_str(),
                mb::find::scientific(m->size, 3).c_str(), m->bits, static_cast<long long>(progress.done.load()),
                seconds);
    return 0;
}
