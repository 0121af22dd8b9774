// Refines the Misiurewicz point of preperiod 24 and period 2 near -0.77568377 + 0.13646737i by
// Newton's method on z_26(c) - z_24(c) in MPFR and prints it to 1030 significant digits: the
// centre of the deep benchmark view in bench/m24-2.txt.

#include <mpfr.h>

#include <cstdio>

namespace {

constexpr mpfr_prec_t bits = 3600;

struct Complex {
    mpfr_t re, im;
    Complex() { mpfr_inits2(bits, re, im, (mpfr_ptr) nullptr); }
    ~Complex() { mpfr_clears(re, im, (mpfr_ptr) nullptr); }
    Complex(const Complex &) = delete;
};

void mul(Complex &r, const Complex &a, const Complex &b) // r may be a or b
{
    Complex t;
    mpfr_t u;
    mpfr_init2(u, bits);
    mpfr_mul(t.re, a.re, b.re, MPFR_RNDN);
    mpfr_mul(u, a.im, b.im, MPFR_RNDN);
    mpfr_sub(t.re, t.re, u, MPFR_RNDN);
    mpfr_mul(t.im, a.re, b.im, MPFR_RNDN);
    mpfr_mul(u, a.im, b.re, MPFR_RNDN);
    mpfr_add(t.im, t.im, u, MPFR_RNDN);
    mpfr_set(r.re, t.re, MPFR_RNDN);
    mpfr_set(r.im, t.im, MPFR_RNDN);
    mpfr_clear(u);
}

} // namespace

int main()
{
    Complex c, z, dz, z24, dz24, f, df, q, two;
    mpfr_set_str(c.re, "-0.77568377", 10, MPFR_RNDN);
    mpfr_set_str(c.im, "0.13646737", 10, MPFR_RNDN);
    mpfr_set_ui(two.re, 2, MPFR_RNDN);
    mpfr_set_ui(two.im, 0, MPFR_RNDN);
    for (int iteration = 0; iteration < 40; ++iteration) {
        mpfr_set_zero(z.re, 1), mpfr_set_zero(z.im, 1), mpfr_set_zero(dz.re, 1), mpfr_set_zero(dz.im, 1);
        for (int n = 1; n <= 26; ++n) {
            // dz <- 2 z dz + 1, z <- z^2 + c
            mul(dz, dz, z);
            mul(dz, dz, two);
            mpfr_add_ui(dz.re, dz.re, 1, MPFR_RNDN);
            mul(z, z, z);
            mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
            mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
            if (n == 24) {
                mpfr_set(z24.re, z.re, MPFR_RNDN), mpfr_set(z24.im, z.im, MPFR_RNDN);
                mpfr_set(dz24.re, dz.re, MPFR_RNDN), mpfr_set(dz24.im, dz.im, MPFR_RNDN);
            }
        }
        mpfr_sub(f.re, z.re, z24.re, MPFR_RNDN), mpfr_sub(f.im, z.im, z24.im, MPFR_RNDN);
        mpfr_sub(df.re, dz.re, dz24.re, MPFR_RNDN), mpfr_sub(df.im, dz.im, dz24.im, MPFR_RNDN);
        // q = f / df
        mpfr_t n2, t;
        mpfr_inits2(bits, n2, t, (mpfr_ptr) nullptr);
        mpfr_sqr(n2, df.re, MPFR_RNDN);
        mpfr_sqr(t, df.im, MPFR_RNDN);
        mpfr_add(n2, n2, t, MPFR_RNDN);
        mpfr_neg(df.im, df.im, MPFR_RNDN);
        mul(q, f, df);
        mpfr_div(q.re, q.re, n2, MPFR_RNDN);
        mpfr_div(q.im, q.im, n2, MPFR_RNDN);
        mpfr_sub(c.re, c.re, q.re, MPFR_RNDN);
        mpfr_sub(c.im, c.im, q.im, MPFR_RNDN);
        mpfr_clears(n2, t, (mpfr_ptr) nullptr);
    }
    mpfr_printf("%.1030Re\n%.1030Re\n", c.re, c.im);
}
