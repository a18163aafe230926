#pragma once

// Exact time arithmetic for OpenTimelineIO files: their times are pairs of
// numbers (a value and a rate), either of which may have a fraction, and an
// item's place in its track is the sum of the durations before it. Both are
// kept as exact fractions and turned into ticks once, when an item is placed,
// so items meet exactly and no rounding error gathers along a track.
//
// Numbers become fractions by their shortest decimal spelling: 86399.99 is
// 8639999/100, not the binary double nearest to it. A rate within 1e-5 of
// N x 1000/1001 for a whole N (23.976, 29.97, 59.94) is that ratio. A time in
// seconds becomes ticks (mvxmediatypes::TickTime) rounded to the nearest
// tick, halves away from zero.
//
// Value types; every function may be called from any thread.

#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace BE::otio
{

// A fraction in lowest terms with a positive denominator. Arithmetic whose
// result does not fit throws std::overflow_error.
class Rational
{
public:
    using Int = __int128;

    Rational() = default;
    Rational(Int inNumerator, Int inDenominator = 1);

    Int Numerator() const { return mNumerator; }
    Int Denominator() const { return mDenominator; }
    bool IsInteger() const { return mDenominator == 1; }
    double ToDouble() const;

    friend Rational operator+(const Rational& inLeft, const Rational& inRight);
    friend Rational operator-(const Rational& inLeft, const Rational& inRight);
    friend Rational operator*(const Rational& inLeft, const Rational& inRight);
    // Input: inRight is not zero.
    friend Rational operator/(const Rational& inLeft, const Rational& inRight);
    friend bool operator==(const Rational&, const Rational&) = default;
    friend bool operator<(const Rational& inLeft, const Rational& inRight);
    friend bool operator<=(const Rational& inLeft, const Rational& inRight)
    {
        return !(inRight < inLeft);
    }

private:
    Int mNumerator = 0;
    Int mDenominator = 1;
};

// The fraction a number stands for (its shortest decimal spelling); nullopt
// for a number that is not finite or beyond 1e15 either way. Decimals finer
// than 1e-18 are rounded to that.
std::optional<Rational> NumberToRational(double inNumber);

// A rate: as NumberToRational, with rates near N x 1000/1001 taken as that
// ratio.
std::optional<Rational> RateToRational(double inRate);

// Seconds as ticks, rounded to the nearest tick, halves away from zero;
// nullopt beyond a billion seconds either way.
std::optional<mvxmediatypes::TickTime> SecondsToTicks(const Rational& inSeconds);

// Ticks as seconds (exact).
Rational TicksToSeconds(mvxmediatypes::TickTime inTime);

// The frames per second of inRate (ticks per frame) as a fraction.
Rational RateOf(mvxmediatypes::FrameRate inRate);

} // namespace BE::otio
