/*
 * Turns decimal text into exact rationals, so no digit is lost to rounding, and unsigned 128-bit
 * integers into text. parseDecimal scans sign, digits and exponent in one pass, then builds the
 * value with GMP; bad input leaves through refuse, which throws an InputError carrying the
 * caller's field number. checkText runs the same parse only for that exception.
 */
#include "DecimalText.h"

#include "DeepEngine.h"

#include <mpfr.h>

#include <cstdlib>

namespace mb::deep {

[[noreturn]] void refuse(int field, const std::string &why)
{
    throw InputError{field, why};
}

Decimal parseDecimal(const std::string &t, int field)
{
    if (t.size() > maxTextLength)
        refuse(field, "länger als " + std::to_string(maxTextLength) + " Zeichen");
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::string digits;
    std::size_t fraction = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        if (ch >= '0' && ch <= '9') {
            digits += ch;
            if (point)
                ++fraction;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty())
        refuse(field, "'" + t.substr(0, 40) + (t.size() > 40 ? "...'" : "'") + " ist keine Dezimalzahl");
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            minus = t[i++] == '-';
        const std::size_t start = i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            // The limit is tested after each digit, so a long run of digits is refused before the
            // exponent can overflow.
            exponent = exponent * 10 + (t[i] - '0');
            if (exponent > maxExponent)
                refuse(field, "der Exponent liegt jenseits von +-" + std::to_string(maxExponent));
        }
        if (i == start)
            refuse(field, "'" + t.substr(0, 40) + (t.size() > 40 ? "...'" : "'") + " ist keine Dezimalzahl");
        if (minus)
            exponent = -exponent;
    }
    if (i != t.size())
        refuse(field, "'" + t.substr(0, 40) + (t.size() > 40 ? "...'" : "'") + " ist keine Dezimalzahl");

    Decimal d;
    const std::size_t first = digits.find_first_not_of('0');
    // Zero has no leading digit to measure, so it returns before the magnitude checks; its sign is
    // dropped.
    if (first == std::string::npos)
        return d; // zero
    const std::size_t last = digits.find_last_not_of('0');
    d.significant = last - first + 1;
    mpz_class mantissa(digits.substr(first), 10);
    // "-12.50e3" gives digits 1250, fraction 2 and scale 3 - 2 = 1, so the value is -12500 with 3
    // significant digits and magnitude 5.
    const int64_t scale = exponent - int64_t(fraction);
    // The magnitude in decimal digits, to refuse values far outside any view before building them.
    const int64_t magnitude = int64_t(digits.size() - first) + scale;
    if (magnitude > largestDigits)
        refuse(field, "liegt jenseits von +-1e" + std::to_string(largestDigits));
    if (magnitude < -2 * int64_t(maxExponent))
        refuse(field, "der Exponent liegt jenseits von +-" + std::to_string(maxExponent));
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, (unsigned long)std::llabs(scale));
    if (scale >= 0)
        d.value = mpq_class(mantissa * power);
    else
        d.value = mpq_class(mantissa, power);
    // GMP's rational arithmetic expects lowest terms: "0.5" arrives as 5/10 and becomes 1/2.
    d.value.canonicalize();
    if (negative)
        d.value = -d.value;
    return d;
}

// floor(log2 |q|) for q != 0.
int64_t log2Floor(const mpq_class &q)
{
    mpfr_t f;
    mpfr_init2(f, 64);
    // Rounding toward zero keeps a value just below a power of two from reaching it, which would
    // make the result one too large.
    mpfr_set_q(f, q.get_mpq_t(), MPFR_RNDZ);
    // MPFR's significand lies in [1/2, 1), so 8 is 0.5 * 2^4 and gives 3.
    const int64_t e = mpfr_get_exp(f) - 1;
    mpfr_clear(f);
    return e;
}

void checkText(const std::string &text, int field)
{
    parseDecimal(text, field);
}

std::string decimalText(unsigned __int128 value)
{
    std::string s;
    // The body runs before the test, so 0 yields "0" and not an empty string.
    do {
        s.insert(s.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return s;
}

} // namespace mb::deep
