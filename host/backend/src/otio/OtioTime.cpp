// Exact fractions for the times of OpenTimelineIO files (OtioTime.h).

#include "OtioTime.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace BE::otio
{
namespace
{

namespace mt = mvxmediatypes;
using Int = Rational::Int;

// Magnitude of a 128-bit value. Gcd, RoundedQuotient and SecondsToTicks use it for their sign-free
// checks.
Int Abs(Int inValue)
{
    return inValue < 0 ? -inValue : inValue;
}

// Euclid's algorithm on magnitudes, so the result is never negative, and Gcd(0, x) is |x|.
// Example: Gcd(-12, 18) steps through (12, 18), (18, 12), (12, 6) and (6, 0), giving 6.
Int Gcd(Int inA, Int inB)
{
    inA = Abs(inA);
    inB = Abs(inB);
    while (inB != 0)
    {
        const Int rest = inA % inB;
        inA = inB;
        inB = rest;
    }
    return inA;
}

// Every product in the operators goes through here, so a result beyond 128 bits throws
// std::overflow_error instead of wrapping.
Int Multiply(Int inA, Int inB)
{
    Int product = 0;
    if (__builtin_mul_overflow(inA, inB, &product))
        throw std::overflow_error("the time is too large or too finely divided to compute");
    return product;
}

// Checked sum, for the same reason as Multiply.
Int Add(Int inA, Int inB)
{
    Int sum = 0;
    if (__builtin_add_overflow(inA, inB, &sum))
        throw std::overflow_error("the time is too large or too finely divided to compute");
    return sum;
}

// 10^inExponent. An exponent of 0 or below gives 1, because the loop does not run.
Int PowerOfTen(int inExponent)
{
    Int power = 1;
    for (int i = 0; i < inExponent; ++i)
        power *= 10;
    return power;
}

// inNumerator / inDenominator rounded to the nearest integer, halves away
// from zero. Input: inDenominator > 0.
Int RoundedQuotient(Int inNumerator, Int inDenominator)
{
    // C++ division truncates toward zero, so the remainder takes the numerator's sign. Comparing
    // twice its magnitude with the denominator decides whether to step one further away from zero.
    // Example: -7 / 2 gives quotient -3 and rest -1; 2 >= 2, so the result is -4.
    const Int quotient = inNumerator / inDenominator;
    const Int rest = inNumerator % inDenominator;
    if (2 * Abs(rest) >= inDenominator)
        return quotient + (inNumerator < 0 ? -1 : 1);
    return quotient;
}

// Magnitude above which NumberToRational gives nullopt.
constexpr double kLargestNumber = 1.0e15;
// Most decimal places NumberToRational keeps, so its denominators never exceed 10^18.
constexpr int kFinestDecimal = 18;

} // namespace

// The sign moves to the numerator and both parts are divided by their gcd. Equal values therefore
// have equal members, which lets the defaulted operator== compare values. Zero becomes 0/1,
// because Gcd(0, d) is d. Example: (6, -4) becomes (-6, 4), then gcd 2 gives -3/2.
Rational::Rational(Int inNumerator, Int inDenominator)
{
    if (inDenominator == 0)
        throw std::overflow_error("division by zero");
    if (inDenominator < 0)
    {
        inNumerator = -inNumerator;
        inDenominator = -inDenominator;
    }
    const Int divisor = Gcd(inNumerator, inDenominator);
    mNumerator = divisor > 1 ? inNumerator / divisor : inNumerator;
    mDenominator = divisor > 1 ? inDenominator / divisor : inDenominator;
}

// The quotient is taken in long double and only then narrowed to double.
double Rational::ToDouble() const
{
    return static_cast<double>(static_cast<long double>(mNumerator) /
                               static_cast<long double>(mDenominator));
}

Rational operator+(const Rational& inLeft, const Rational& inRight)
{
    // Over the least common denominator, which keeps sums along a track of
    // one rate small.
    const Int divisor = Gcd(inLeft.mDenominator, inRight.mDenominator);
    // Each side is scaled up to the least common multiple d1*d2/gcd. Example: 1/24 + 1/30 has gcd
    // 6, leftScale 5 and rightScale 4, giving (5 + 4)/120, which the constructor reduces to 3/40.
    const Int leftScale = inRight.mDenominator / divisor;
    const Int rightScale = inLeft.mDenominator / divisor;
    return Rational(
        Add(Multiply(inLeft.mNumerator, leftScale), Multiply(inRight.mNumerator, rightScale)),
        Multiply(inLeft.mDenominator, leftScale));
}

Rational operator-(const Rational& inLeft, const Rational& inRight)
{
    // The negated fraction keeps its positive denominator, so it needs no renormalising before the
    // sum.
    return inLeft + Rational(-inRight.mNumerator, inRight.mDenominator);
}

Rational operator*(const Rational& inLeft, const Rational& inRight)
{
    // Cross-cancelled first so that the products stay as small as they can.
    const Int a = Gcd(inLeft.mNumerator, inRight.mDenominator);
    const Int b = Gcd(inRight.mNumerator, inLeft.mDenominator);
    const Int sa = a == 0 ? 1 : a;
    const Int sb = b == 0 ? 1 : b;
    return Rational(Multiply(inLeft.mNumerator / sa, inRight.mNumerator / sb),
                    Multiply(inLeft.mDenominator / sb, inRight.mDenominator / sa));
}

Rational operator/(const Rational& inLeft, const Rational& inRight)
{
    // Multiplies by the reciprocal. The constructor moves a negative divisor's sign to the
    // numerator and throws for a zero divisor.
    return inLeft * Rational(inRight.mDenominator, inRight.mNumerator);
}

bool operator<(const Rational& inLeft, const Rational& inRight)
{
    // The difference has a positive denominator, so its numerator's sign alone gives the order.
    // Like subtraction, it can throw on overflow.
    return (inLeft - inRight).mNumerator < 0;
}

std::optional<Rational> NumberToRational(double inNumber)
{
    if (!std::isfinite(inNumber) || std::fabs(inNumber) > kLargestNumber)
        return std::nullopt;
    // Whole numbers convert directly; the 1e15 bound keeps them inside int64_t.
    if (inNumber == std::floor(inNumber))
        return Rational(static_cast<Int>(static_cast<std::int64_t>(inNumber)));
    // "d.ddddde-05": the shortest digits that read back as the same double.
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof(text), inNumber, std::chars_format::scientific);
    const std::string spelled(text, written.ptr);
    const std::size_t e = spelled.find('e');
    std::string digits;
    // Only the mantissa's digits are kept, dropping the sign and the decimal point; the sign is
    // applied later.
    for (const char c : spelled.substr(0, e))
        if (c >= '0' && c <= '9')
            digits += c;
    const int exponent = std::atoi(spelled.c_str() + e + 1);
    // The value is digits x 10^(exponent - (number of digits - 1)).
    int scale = static_cast<int>(digits.size()) - 1 - exponent;
    // Example: 86399.99 is spelled 8.639999e+04, which gives 7 digits 8639999, exponent 4 and
    // scale 7 - 1 - 4 = 2, hence 8639999/100.
    Int mantissa = 0;
    for (const char c : digits)
        mantissa = mantissa * 10 + (c - '0');
    // Example: 1.2345e-15 gives digits 12345 and scale 19. RoundedQuotient(12345, 10) is 1235 at
    // scale 18, which is 1.235e-15.
    if (scale > kFinestDecimal)
    {
        mantissa = RoundedQuotient(mantissa, PowerOfTen(scale - kFinestDecimal));
        scale = kFinestDecimal;
    }
    // The sign is applied after rounding, so the rounding acts on the magnitude and halves go away
    // from zero for negative numbers too.
    if (inNumber < 0)
        mantissa = -mantissa;
    if (scale <= 0)
        return Rational(mantissa * PowerOfTen(-scale));
    return Rational(mantissa, PowerOfTen(scale));
}

std::optional<Rational> RateToRational(double inRate)
{
    const std::optional<Rational> rate = NumberToRational(inRate);
    // Whole rates and out-of-range numbers come back as they are.
    if (!rate || rate->IsInteger())
        return rate;
    // Example: 23.976 x 1.001 rounds to 24. Then |23976.0 x 1.001 - 24000| is |23999.976 - 24000|
    // = 0.024, within 1e-5 x 24000 = 0.24, so the rate becomes 24000/1001. The whole >= 1 test
    // rejects rates that round to 0.
    const double whole = std::round(inRate * 1.001);
    if (whole >= 1.0 && std::fabs(inRate * 1001.0 - whole * 1000.0) <= 1.0e-5 * whole * 1000.0)
        return Rational(static_cast<Int>(whole) * 1000, 1001);
    return rate;
}

std::optional<mt::TickTime> SecondsToTicks(const Rational& inSeconds)
{
    constexpr Int kLimitTicks = static_cast<Int>(1'000'000'000) * mt::kTicksPerSecond;
    // A billion seconds in ticks times any denominator of 1e18 or so fits.
    if (Abs(inSeconds.Numerator()) / inSeconds.Denominator() > 1'000'000'000)
        return std::nullopt;
    // numerator x ticks per second over the denominator, rounded to the nearest tick.
    const Int ticks = RoundedQuotient(Multiply(inSeconds.Numerator(), mt::kTicksPerSecond),
                                      inSeconds.Denominator());
    // The whole-seconds check above allows values just under a billion and one, so the rounded
    // tick count is bounded again.
    if (Abs(ticks) > kLimitTicks)
        return std::nullopt;
    return mt::TickTime::TicksToTime(static_cast<std::int64_t>(ticks));
}

Rational TicksToSeconds(mt::TickTime inTime)
{
    // Exact; the constructor reduces the fraction.
    return Rational(inTime.GetTicks(), mt::kTicksPerSecond);
}

Rational RateOf(mt::FrameRate inRate)
{
    // Ticks per second over ticks per frame is frames per second, reduced by the constructor.
    return Rational(mt::kTicksPerSecond, inRate.GetTicksPerFrame());
}

} // namespace BE::otio
