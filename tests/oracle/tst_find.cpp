// The minibrot finder: from points of known views (1e-50 to 1e-5000 wide) it returns a period and a
// nucleus, and each answer is proven again here by a computation of the test's own: a first-order
// model of z_n over the disc in Arb boxes (Rouché's theorem for exactly one root of z_p in the
// reported disc, 0 excluded from z_d's image for every proper divisor d, and, where the finder
// claims it, for every n below p over the search disc). Bad input is refused; the command line
// prints the lines and renders the view it found.

#include "Find.h"

#include "PngFile.h"
#include "ViewRecord.h"

#include <acb.h>
#include <arb.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// An exact decimal ("-1.25", "3e-1001") as a rational.
mpq_class exact(const std::string &text)
{
    const std::size_t e = text.find_first_of("eE");
    std::string mantissa = text.substr(0, e);
    long exponent = e == std::string::npos ? 0 : std::stol(text.substr(e + 1));
    const bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    const std::size_t point = mantissa.find('.');
    if (point != std::string::npos) {
        exponent -= long(mantissa.size() - point - 1);
        mantissa.erase(point, 1);
    }
    mpq_class q{mpz_class(mantissa, 10)};
    mpz_class ten;
    mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    if (exponent < 0)
        q /= ten;
    else
        q *= ten;
    q.canonicalize();
    return negative ? mpq_class(-q) : q;
}

// Enough places to write an offset of 1e-k exactly and a little more.
std::string text(const mpq_class &v)
{
    return mb::find::decimal(v, 1200);
}

// The disc |c - d| <= R: z_n(d + e) = Z + A e + w with |w| <= E, Z = z_n(d) and A = z_n'(d)
// enclosed in boxes at `bits` (wide enough that the boxes' own growth, at most a factor sqrt 2 a
// step beyond |2 z|, stays far below the model's terms), and
// E' = |A|^2 R^2 + 2 (|Z| + |A| R) E + E^2.
class DiscModel {
public:
    DiscModel(const std::string &re, const std::string &im, const std::string &radius, long bits) : m_bits(bits)
    {
        acb_init(m_d), acb_init(m_z), acb_init(m_a), acb_init(m_t), acb_init(m_dz), acb_init(m_da);
        mag_init(m_de);
        arb_init(m_r);
        mag_init(m_e), mag_init(m_u), mag_init(m_v), mag_init(m_rad), mag_init(m_radLow);
        m_valid = arb_set_str(acb_realref(m_d), re.c_str(), bits) == 0 &&
                  arb_set_str(acb_imagref(m_d), im.c_str(), bits) == 0 && arb_set_str(m_r, radius.c_str(), bits) == 0;
        arb_get_mag(m_rad, m_r);
        arb_get_mag_lower(m_radLow, m_r);
    }
    ~DiscModel()
    {
        acb_clear(m_d), acb_clear(m_z), acb_clear(m_a), acb_clear(m_t), acb_clear(m_dz), acb_clear(m_da);
        mag_clear(m_de);
        arb_clear(m_r);
        mag_clear(m_e), mag_clear(m_u), mag_clear(m_v), mag_clear(m_rad), mag_clear(m_radLow);
    }
    DiscModel(const DiscModel &) = delete;
    DiscModel &operator=(const DiscModel &) = delete;

    bool valid() const { return m_valid; }

    // The model at one step, for differences z_m - z_n.
    struct Snapshot {
        acb_t z, a;
        mag_t e;
        Snapshot() { acb_init(z), acb_init(a), mag_init(e); }
        ~Snapshot() { acb_clear(z), acb_clear(a), mag_clear(e); }
        Snapshot(const Snapshot &) = delete;
        Snapshot &operator=(const Snapshot &) = delete;
    };
    void save(Snapshot &s) const
    {
        acb_set(s.z, m_z);
        acb_set(s.a, m_a);
        mag_set(s.e, m_e);
    }
    // The model of z_now - z_then: Z - Z', A - A', E + E'.
    bool excludesZeroFrom(const Snapshot &then)
    {
        difference(then);
        acb_get_mag(m_u, m_da);
        mag_mul(m_u, m_u, m_rad);
        mag_add(m_u, m_u, m_de);
        acb_get_mag_lower(m_v, m_dz);
        return mag_cmp(m_v, m_u) > 0;
    }
    bool holdsOneRootFrom(const Snapshot &then)
    {
        difference(then);
        acb_get_mag_lower(m_u, m_da);
        mag_mul_lower(m_u, m_u, m_radLow);
        acb_get_mag(m_v, m_dz);
        mag_add(m_v, m_v, m_de);
        return mag_cmp(m_u, m_v) > 0;
    }

    void step()
    {
        // E
        acb_get_mag(m_u, m_a);
        mag_mul(m_u, m_u, m_rad); // |A| R
        acb_get_mag(m_v, m_z);
        mag_add(m_v, m_v, m_u);
        mag_mul_2exp_si(m_v, m_v, 1);
        mag_add(m_v, m_v, m_e);
        mag_mul(m_e, m_e, m_v);
        mag_mul(m_u, m_u, m_u);
        mag_add(m_e, m_e, m_u);
        // A' = 2 Z A + 1, Z' = Z^2 + d
        acb_mul(m_t, m_z, m_a, m_bits);
        acb_mul_2exp_si(m_t, m_t, 1);
        acb_add_ui(m_a, m_t, 1, m_bits);
        acb_sqr(m_z, m_z, m_bits);
        acb_add(m_z, m_z, m_d, m_bits);
    }

    // No c of the disc has z_n(c) = 0: |Z| > |A| R + E.
    bool excludesZero()
    {
        acb_get_mag(m_u, m_a);
        mag_mul(m_u, m_u, m_rad);
        mag_add(m_u, m_u, m_e);
        acb_get_mag_lower(m_v, m_z);
        return mag_cmp(m_v, m_u) > 0;
    }

    // Exactly one c of the disc has z_n(c) = 0 (Rouché against Z + A e): |A| R > |Z| + E.
    bool holdsOneRoot()
    {
        acb_get_mag_lower(m_u, m_a);
        mag_mul_lower(m_u, m_u, m_radLow);
        acb_get_mag(m_v, m_z);
        mag_add(m_v, m_v, m_e);
        return mag_cmp(m_u, m_v) > 0;
    }

private:
    void difference(const Snapshot &then)
    {
        acb_sub(m_dz, m_z, then.z, m_bits);
        acb_sub(m_da, m_a, then.a, m_bits);
        mag_add(m_de, m_e, then.e);
    }

    long m_bits;
    bool m_valid = false;
    acb_t m_d, m_z, m_a, m_t, m_dz, m_da;
    mag_t m_de;
    arb_t m_r;
    mag_t m_e, m_u, m_v, m_rad, m_radLow;
};

// The benchmark's deep views (tests/data/find/views.txt): name -> width, columns, rows, centre.
struct View {
    std::string width;
    int columns = 0, rows = 0;
    std::string re, im;
};
std::map<std::string, View> views()
{
    std::map<std::string, View> out;
    std::ifstream in(MB_TEST_DATA "/find/views.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        std::string name;
        View v;
        s >> name >> v.width >> v.columns >> v.rows >> v.re >> v.im;
        out[name] = v;
    }
    return out;
}

// Places enough to write a point of a view `width` wide exactly and a little more.
long placesFor(const mpq_class &width)
{
    return long(std::max<size_t>(mpz_sizeinbase(width.get_den_mpz_t(), 10), 10)) + 200;
}

long checkBits(const std::string &radius, int64_t period)
{
    // the radius's digits in bits, half a bit a step for the boxes, and a margin
    const std::size_t e = radius.find("e-");
    const long digits = e == std::string::npos ? 0 : std::stol(radius.substr(e + 2));
    return long(double(digits) * 3.33) + long(period / 2) + 256;
}

// Exactly one root of z_p within `radius` of the centre, and none of z_d there for d | p, d < p.
::testing::AssertionResult provenNucleus(const mb::find::Minibrot &m)
{
    DiscModel model(m.re, m.im, m.radius, checkBits(m.radius, m.period));
    if (!model.valid())
        return ::testing::AssertionFailure() << "texts that are no numbers";
    for (int64_t n = 1; n <= m.period; ++n) {
        model.step();
        if (n < m.period && m.period % n == 0 && !model.excludesZero())
            return ::testing::AssertionFailure() << "z_" << n << " may vanish on the disc";
    }
    if (!model.holdsOneRoot())
        return ::testing::AssertionFailure() << "no single root of z_" << m.period << " shown in the disc";
    return ::testing::AssertionSuccess();
}

// No root of z_n for n < p within the search radius of the search point.
::testing::AssertionResult noLowerPeriod(const std::string &re, const std::string &im, const mpq_class &radius,
                                         int64_t period)
{
    const std::string r = mb::find::decimal(radius, placesFor(radius));
    DiscModel model(re, im, r, checkBits(mb::find::scientific(radius, 3), period));
    for (int64_t n = 1; n < period; ++n) {
        model.step();
        if (!model.excludesZero())
            return ::testing::AssertionFailure() << "z_" << n << " may vanish within the search radius";
    }
    return ::testing::AssertionSuccess();
}

// Exactly one root of z_{k+p} - z_k within `radius` of the centre; z_{k+d} - z_k apart from 0
// there for every proper divisor d of p, and z_{k-1+p} - z_{k-1} too.
::testing::AssertionResult provenMisiurewicz(const mb::find::Misiurewicz &m)
{
    const int64_t k = m.preperiod, p = m.period;
    if (k < 1 || p < 1)
        return ::testing::AssertionFailure() << "preperiod " << k << ", period " << p;
    DiscModel model(m.re, m.im, m.radius, checkBits(m.radius, k + p));
    if (!model.valid())
        return ::testing::AssertionFailure() << "texts that are no numbers";
    DiscModel::Snapshot before, at;
    if (k == 1)
        model.save(before); // z_0 = 0
    for (int64_t n = 1; n <= k + p; ++n) {
        model.step();
        if (n == k - 1)
            model.save(before);
        if (n == k)
            model.save(at);
        if (n > k && n < k + p && p % (n - k) == 0 && !model.excludesZeroFrom(at))
            return ::testing::AssertionFailure() << "z_" << n << " - z_" << k << " may vanish on the disc";
        if (n == k - 1 + p && !model.excludesZeroFrom(before))
            return ::testing::AssertionFailure() << "z_" << n << " - z_" << k - 1 << " may vanish on the disc";
    }
    if (!model.holdsOneRootFrom(at))
        return ::testing::AssertionFailure() << "no single root of z_" << k + p << " - z_" << k << " shown";
    return ::testing::AssertionSuccess();
}

std::map<std::string, std::pair<std::string, std::string>> nuclei()
{
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::ifstream in(MB_TEST_DATA "/find/nuclei.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        std::string name, period, re, im;
        s >> name >> period >> re >> im;
        out[name] = {re, im};
    }
    return out;
}

// A search point: about a nucleus of nuclei.txt (offsets as decimals), about the centre of a view
// of views.txt (offsets in the view's widths, the radius half its shorter side), or given here.
struct Case {
    const char *name;
    const char *nucleus; // a key of nuclei.txt, or empty
    const char *view;    // a key of views.txt, or empty
    const char *re, *im; // the point, or its offset
    const char *radius;  // empty for a view: half its shorter side
    int64_t period;      // 0: whatever the lowest period near the point is
};

// The lowest-period nucleus near points of the README's and the benchmark's deep views, 1e-50 to
// 1e-5000 wide, each answer proven again by the test's own computation.
TEST(Find, KnownViewsGiveProvenNuclei)
{
    const auto known = nuclei();
    ASSERT_EQ(known.size(), 3u) << "tests/data/find/nuclei.txt";
    const auto deep = views();
    ASSERT_EQ(deep.size(), 5u) << "tests/data/find/views.txt";
    const Case cases[] = {
        // The period-1 nucleus 0 within the first disc about a point of the main cardioid.
        {"main cardioid", "", "", "0.01", "0.02", "0.1", 1},
        // The airship on the axis: the period-3 nucleus -1.7549 lies within 0.01 of -1.75.
        {"period 3 at -1.75", "", "", "-1.75", "0", "0.01", 3},
        // Off the axis: the period-11 bulb near -0.698 + 0.279i.
        {"period 11 off the axis", "", "", "-0.7", "0.27", "0.01", 11},
        // The README's deep zoom: views 1e-50 to 1e-5000 wide about the period-66 nucleus, their
        // centres off it by a fifth or so of the width.
        {"period 66 at 1e-50", "p66", "", "2e-51", "-1e-51", "5e-51", 66},
        {"period 66 at 1e-1000", "p66", "", "2e-1001", "1e-1001", "5e-1001", 66},
        {"period 66 at 1e-5000", "p66", "", "2e-5001", "1e-5001", "5e-5001", 66},
        {"period 66 at 1e-5000, the other side", "p66", "", "-3e-5001", "-1e-5001", "5e-5001", 66},
        {"period 10078 at 1e-1000", "p10078", "", "3e-1001", "-2e-1001", "5e-1001", 10078},
        // The Misiurewicz point of bench/m24-2.txt to 80 digits, in a view 1e-50 wide: minibrots
        // sit all around it.
        {"beside M(24,2) at 1e-50", "", "",
         "-0.775683768009053797469483503934741045728246504615800394794952001400666017222819",
         "0.1364673682946901247332744096178487651977721115924676964078001954008356659748155", "5e-51", 0},
        // The benchmark's period-6402 minibrot 3e-29 wide: its nucleus is in the view.
        {"e: the period-6402 minibrot, centre", "", "e", "0", "0", "", 6402},
        {"e: a tenth of the width right", "", "e", "0.1", "0.05", "", 6402},
        {"e: an eighth left", "", "e", "-0.125", "0", "", 6402},
        // The spiral 1e-50 wide about a Misiurewicz point, and the flake 1.8e-157 wide near -2:
        // their lowest periods nearby, which depend on the point.
        {"f: the spiral's centre", "", "f", "0", "0", "", 0},
        {"f: a quarter right and up", "", "f", "0.25", "0.1", "", 0},
        {"f: a third left and down", "", "f", "-0.3", "-0.1", "", 0},
        {"b: the flake's centre", "", "b", "0", "0", "", 0},
        {"b: right", "", "b", "0.3", "0", "", 0},
        {"b: down", "", "b", "0", "-0.2", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string re = c.re, im = c.im;
        mpq_class radius;
        long places = 1200;
        mpq_class within; // how close the nucleus text is to the nucleus
        if (*c.nucleus) {
            const auto &n = known.at(c.nucleus);
            radius = exact(c.radius);
            places = placesFor(radius);
            re = mb::find::decimal(exact(n.first) + exact(c.re), places);
            im = mb::find::decimal(exact(n.second) + exact(c.im), places);
            within = exact(std::string(c.nucleus) == "p66" ? "1e-5090" : "1e-1030");
        } else if (*c.view) {
            const View &v = deep.at(c.view);
            const mpq_class width = exact(v.width);
            radius = width * std::min(v.columns, v.rows) / v.columns / 2;
            places = placesFor(width);
            re = mb::find::decimal(exact(v.re) + exact(c.re) * width, places);
            im = mb::find::decimal(exact(v.im) + exact(c.im) * width, places);
        } else {
            radius = exact(c.radius);
        }
        mb::find::Search search;
        search.re = exact(re);
        search.im = exact(im);
        search.radius = radius;
        const std::optional<mb::find::Minibrot> m = mb::find::findMinibrot(search);
        ASSERT_TRUE(m);
        if (c.period) {
            EXPECT_EQ(m->period, c.period);
        }
        EXPECT_TRUE(provenNucleus(*m));
        // The radius is far below the minibrot's size, so its centre frames it.
        EXPECT_LT(m->radiusValue * 1000, m->size);
        // The texts are the values.
        EXPECT_EQ(m->centreRe, exact(m->re));
        EXPECT_EQ(m->centreIm, exact(m->im));
        if (*c.nucleus) {
            const auto &n = known.at(c.nucleus);
            EXPECT_LE(abs(m->centreRe - exact(n.first)), m->radiusValue + within);
            EXPECT_LE(abs(m->centreIm - exact(n.second)), m->radiusValue + within);
        }
        if (m->searchRadius > 0) {
            EXPECT_TRUE(noLowerPeriod(mb::find::decimal(search.re, places), mb::find::decimal(search.im, places),
                                      m->searchRadius, m->period));
        }
    }
}

TEST(Find, MisiurewiczPointsProven)
{
    const auto known = nuclei();
    const auto deep = views();
    struct Row {
        const char *name;
        const char *point; // a key of nuclei.txt, or empty
        const char *view;  // a key of views.txt (offsets in its widths, the radius half its shorter side)
        const char *re, *im, *radius;
        int64_t preperiod, period;
    };
    const Row rows[] = {
        // i: 0, i, -1 + i, -i, -1 + i: z_4 = z_2, z_3 != z_1.
        {"i", "", "", "0.01", "1.01", "0.05", 2, 2},
        // The tip: 0, -2, 2, 2.
        {"the tip -2", "", "", "-2.01", "0.01", "0.05", 2, 1},
        // The branch point near -0.1011 + 0.9563i, the fourth iterate a fixed point.
        {"-0.1011 + 0.9563i", "", "", "-0.1", "0.9", "0.1", 4, 1},
        // bench/m24-2.txt's point (named there for Newton's method on z_26 - z_24): the orbit
        // reaches a fixed point at step 24.
        {"bench/m24-2.txt at 1e-50", "m24", "", "2e-51", "1e-51", "5e-51", 24, 1},
        {"bench/m24-2.txt at 1e-1000", "m24", "", "2e-1001", "-1e-1001", "5e-1001", 24, 1},
        // The benchmark's views about Misiurewicz points: that branch point 1e-5000 wide, and the
        // spiral 1e-50 wide, whose point's orbit falls on a 2-cycle at step 28.
        {"d: the branch point at 1e-5000", "", "d", "0", "0", "", 4, 1},
        {"d: a fifth of the width off", "", "d", "0.2", "-0.1", "", 4, 1},
        {"f: the spiral's centre", "", "f", "0", "0", "", 28, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string re = row.re, im = row.im;
        mpq_class radius = *row.view ? mpq_class(0) : exact(row.radius);
        if (*row.point) {
            const auto &n = known.at(row.point);
            re = text(exact(n.first) + exact(row.re));
            im = text(exact(n.second) + exact(row.im));
        } else if (*row.view) {
            const View &v = deep.at(row.view);
            const mpq_class width = exact(v.width);
            radius = width * std::min(v.columns, v.rows) / v.columns / 2;
            re = mb::find::decimal(exact(v.re) + exact(row.re) * width, placesFor(width));
            im = mb::find::decimal(exact(v.im) + exact(row.im) * width, placesFor(width));
        }
        mb::find::Search search;
        search.re = exact(re);
        search.im = exact(im);
        search.radius = radius;
        const std::optional<mb::find::Misiurewicz> m = mb::find::findMisiurewicz(search);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->preperiod, row.preperiod);
        EXPECT_EQ(m->period, row.period);
        EXPECT_TRUE(provenMisiurewicz(*m));
        EXPECT_EQ(m->centreRe, exact(m->re));
        EXPECT_EQ(m->centreIm, exact(m->im));
        // And the library's own proof refuses a preperiod or period that is not the smallest.
        EXPECT_FALSE(mb::find::proveMisiurewicz(m->re, m->im, m->radius, m->preperiod + 1, m->period, m->bits + 32));
        EXPECT_FALSE(mb::find::proveMisiurewicz(m->re, m->im, m->radius, m->preperiod, 2 * m->period, m->bits + 32));
        mb::find::Misiurewicz later = *m;
        ++later.preperiod;
        EXPECT_FALSE(provenMisiurewicz(later));
        later = *m;
        later.period *= 2;
        EXPECT_FALSE(provenMisiurewicz(later));
    }
}

// A wrong centre, a wrong period or a disc with two roots is not proven: the proof is no formality.
TEST(Find, ProofRefusesWhatIsNotSo)
{
    const auto known = nuclei();
    const std::string re = known.at("p66").first.substr(0, 80);
    struct Row {
        const char *name;
        std::string re, radius;
        int64_t period;
        bool proven;
    };
    const Row rows[] = {
        {"the nucleus to 1e-60", re, "1e-60", 66, true},
        // 2e-60 off the root, the disc of 1e-60 holds none.
        {"the centre moved off the root", text(exact(re) + exact("2e-60")), "1e-60", 66, false},
        // z_33 does not vanish near the period-66 nucleus; z_132 does, but so does z_66, a
        // proper divisor of 132.
        {"half the period", re, "1e-60", 33, false},
        {"twice the period", re, "1e-60", 132, false},
        // The disc of 0.01 holds the period-3 nucleus -1.7549 too, a second root of z_66.
        {"a disc with two roots", re, "0.01", 66, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(mb::find::proveNucleus(row.re, "0", row.radius, row.period, 400), row.proven) << row.name;
        // The test's own check agrees, so it too tells a nucleus from what is not one.
        mb::find::Minibrot m;
        m.period = row.period;
        m.re = row.re;
        m.im = "0";
        m.radius = row.radius;
        EXPECT_EQ(bool(provenNucleus(m)), row.proven) << row.name;
    }
}

TEST(Find, BadInputIsRefused)
{
    struct Row {
        const char *name;
        const char *re, *im, *radius;
        int64_t maxPeriod;
        const char *mentions;
    };
    const Row rows[] = {
        {"zero radius", "0", "0", "0", mb::find::defaultMaxPeriod, "Suchradius"},
        {"negative radius", "0", "0", "-1", mb::find::defaultMaxPeriod, "Suchradius"},
        {"radius below 1e-20000", "0", "0", "1e-30000", mb::find::defaultMaxPeriod, "zu klein"},
        {"point far outside", "5", "0", "1", mb::find::defaultMaxPeriod, "zu weit"},
        {"point far below", "0", "-1e10", "1", mb::find::defaultMaxPeriod, "zu weit"},
        {"no period allowed", "0", "0", "1", 0, "Periode"},
    };
    for (const Row &row : rows) {
        mb::find::Search search;
        search.re = exact(row.re);
        search.im = exact(row.im);
        search.radius = exact(row.radius);
        search.maxPeriod = row.maxPeriod;
        try {
            (void)mb::find::findMinibrot(search);
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const mb::find::InputError &e) {
            EXPECT_NE(e.message.find(row.mentions), std::string::npos) << row.name << ": " << e.message;
        }
    }
}

// Points with no nucleus near them: outside the set (the disc escapes) and inside the main cardioid
// away from 0 (every period excluded up to the limit).
TEST(Find, NothingNearIsNothingFound)
{
    struct Row {
        const char *name, *re, *im, *radius;
    };
    const Row rows[] = {
        {"outside the set", "1", "1", "0.01"},
        {"inside the main cardioid", "0.105", "0.105", "0.005"},
    };
    for (const Row &row : rows) {
        mb::find::Search search;
        search.re = exact(row.re);
        search.im = exact(row.im);
        search.radius = exact(row.radius);
        search.maxPeriod = 20000;
        EXPECT_FALSE(mb::find::findMinibrot(search)) << row.name;
    }
}

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

Outcome run(const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(MB_RENDER_TOOL), args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').left(200).toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QStringList split(const QString &s)
{
    return s.split(u' ', Qt::SkipEmptyParts);
}

// The view 1e-50 wide about the period-66 nucleus, written out.
QStringList deep66View()
{
    const auto n = nuclei().at("p66");
    const mpq_class x = exact(n.first) + exact("2e-51"), y = exact("-1e-51"), h = exact("5e-51");
    return {QStringLiteral("--view"), QString::fromStdString(text(x - h)), QString::fromStdString(text(x + h)),
            QString::fromStdString(text(y + h)), QString::fromStdString(text(y - h))};
}

TEST(FindCli, PrintsTheProvenMinibrotAndItsView)
{
    QTemporaryDir dir;
    const Outcome o = run(QStringList{"--find", "minibrot"} + deep66View(), dir.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    std::map<std::string, std::vector<std::string>> lines;
    for (const QString &line : o.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ');
        std::vector<std::string> values;
        for (qsizetype i = 1; i < words.size(); ++i)
            values.push_back(words[i].toStdString());
        lines[words[0].toStdString()] = values;
    }
    ASSERT_EQ(lines["period"], std::vector<std::string>{"66"}) << o.out.toStdString();
    ASSERT_EQ(lines["centre"].size(), 2u);
    ASSERT_EQ(lines["radius"].size(), 1u);
    ASSERT_EQ(lines["size"].size(), 1u);
    ASSERT_EQ(lines["view"].size(), 4u);
    EXPECT_EQ(lines["limit"], std::vector<std::string>{"6600"});
    mb::find::Minibrot m;
    m.period = 66;
    m.re = lines["centre"][0];
    m.im = lines["centre"][1];
    m.radius = lines["radius"][0];
    EXPECT_TRUE(provenNucleus(m));
    // The view holds the nucleus in its middle and is a few sizes wide.
    const mpq_class xmin = exact(lines["view"][0]), xmax = exact(lines["view"][1]);
    const mpq_class ymax = exact(lines["view"][2]), ymin = exact(lines["view"][3]);
    const mpq_class size = exact(lines["size"][0]);
    EXPECT_LT(abs((xmin + xmax) / 2 - exact(m.re)), (xmax - xmin) / 100);
    EXPECT_LT(abs((ymin + ymax) / 2 - exact(m.im)), (ymax - ymin) / 100);
    EXPECT_GT(xmax - xmin, 3 * size);
    EXPECT_LT(xmax - xmin, 6 * size);
    EXPECT_EQ(xmax - xmin, ymax - ymin);
}

TEST(FindCli, MisiurewiczLines)
{
    QTemporaryDir dir;
    const Outcome o = run(split("--find misiurewicz --view -0.1 0.1 1.1 0.9"), dir.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // i, proven to 1e-13 (10^-12 of the search radius 0.1), in a view of the search view's extent.
    EXPECT_EQ(o.out, QStringLiteral("preperiod 2\nperiod 2\ncentre 0 1\nradius 1e-13\nview -0.1 0.1 1.1 0.9\n"
                                    "limit 1000\n"));
}

TEST(FindCli, OutRendersTheFoundView)
{
    QTemporaryDir dir;
    const Outcome o =
        run(QStringList{"--find", "minibrot", "--size", "40", "30", "--out", "mini.png"} + deep66View(), dir.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 7);
    const QStringList view = lines[4].split(u' ');
    ASSERT_EQ(view.size(), 5);
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("steps "))) << o.out.toStdString();
    const mb::ViewRecord r = mb::readViewFromPng(QFile::encodeName(dir.filePath(QStringLiteral("mini.png"))));
    EXPECT_EQ(r.texts.xmin, view[1]);
    EXPECT_EQ(r.texts.xmax, view[2]);
    EXPECT_EQ(r.texts.ymax, view[3]);
    EXPECT_EQ(r.texts.ymin, view[4]);
    EXPECT_EQ(r.width, 40u);
    EXPECT_EQ(r.height, 30u);
    EXPECT_EQ(r.limit, 6600);                       // the suggested limit
    EXPECT_EQ(r.precision, QStringLiteral("deep")); // a view 1e-17 wide needs the deep engine

    // A shallow find renders with the extended engine, the limit within the scheme's range.
    const Outcome shallow =
        run(split("--find minibrot --view -1.76 -1.74 0.01 -0.01 --size 20 20 --out s.png"), dir.path());
    ASSERT_EQ(shallow.exitCode, 0) << shallow.err.toStdString();
    const mb::ViewRecord s = mb::readViewFromPng(QFile::encodeName(dir.filePath(QStringLiteral("s.png"))));
    EXPECT_TRUE(s.precision.isEmpty());
    EXPECT_EQ(s.limit, 500); // 1000 suggested, the simple scheme's largest
}

TEST(FindCli, BadInputAndNothingFound)
{
    QTemporaryDir dir;
    struct Row {
        const char *name;
        QStringList args;
        int exit;
        const char *mentions;
    };
    const Row rows[] = {
        {"unknown kind", split("--find galaxy"), 2, "--find"},
        {"--near without --find", split("--near 0 0"), 2, "--near braucht --find"},
        {"--near no number", split("--find minibrot --near abc 0"), 2, "--near RE"},
        {"--near one value", split("--find minibrot --near 0"), 2, "--near"},
        {"view of zero width", split("--find minibrot --view 0.25 0.25 1 -1"), 2, "keine Fläche"},
        {"view no number", split("--find minibrot --view a 1 1 -1"), 2, "--view"},
        {"far outside", split("--find minibrot --near 10 0"), 2, "zu weit"},
        {"outside the set", split("--find minibrot --view 0.99 1.01 1.01 0.99"), 1, "kein Minibrot in der Nähe"},
        {"no Misiurewicz point", split("--find misiurewicz --view 0.3 0.31 0.01 0"), 1,
         "kein Misiurewicz-Punkt in der Nähe"},
    };
    for (const Row &row : rows) {
        const Outcome o = run(row.args, dir.path());
        EXPECT_EQ(o.exitCode, row.exit) << row.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(row.mentions))) << row.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("mandelbrot-render: "))) << row.name;
        EXPECT_TRUE(o.out.isEmpty()) << row.name;
    }
}

} // namespace
