// The text form of property values: what a default-formatted stream writes.

#include "ML/RenderablePropertyValue.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace
{

using mvxmediatypes::TickTime;
using RenderablePropertyValueTest = ::testing::Test;

TEST_F(RenderablePropertyValueTest, IntegersBooleansAndTimesArePlainDecimalAndParseBack)
{
    EXPECT_EQ(ML::FormatPropertyValue(std::int32_t{-42}), "-42");

    // The largest 64-bit value comes out in full decimal, not in exponent form.
    EXPECT_EQ(ML::FormatPropertyValue(std::uint64_t{18446744073709551615u}),
              "18446744073709551615");
    EXPECT_EQ(ML::FormatPropertyValue(true), "1");

    const std::uint8_t bytes[] = {0x00, 0xAB, 0x1F};
    // Binary data is written as lowercase hex, two digits per byte, so the leading zero byte shows
    // as "00".
    EXPECT_EQ(ML::FormatPropertyValue(MF::BinaryData(bytes, sizeof(bytes))), "00ab1f");
    // Parsing takes back what formatting writes and refuses any other text.
    std::uint32_t color = 7;
    EXPECT_TRUE(ML::ParsePropertyValue("4278190335", color));
    EXPECT_EQ(color, 4278190335u);
    // Empty text, any sign, leading space, a value past 32 bits, hex and fractions are all
    // refused, and the target keeps its old value.
    for (const char* bad : {"", "-1", "+5", " 5", "4294967296", "0x10", "1.5"})
    {
        color = 7;
        EXPECT_FALSE(ML::ParsePropertyValue(bad, color)) << '"' << bad << '"';
        EXPECT_EQ(color, 7u);
    }
    TickTime time;
    EXPECT_TRUE(ML::ParsePropertyValue("-705600000", time));
    EXPECT_EQ(time.GetTicks(), -705600000);
    double number = 0;
    // Default formatting keeps six significant digits, so 1234567 is written as 1.23457e+06 and
    // reads back as 1234570.
    EXPECT_TRUE(ML::ParsePropertyValue(ML::FormatPropertyValue(1234567.0), number));
    EXPECT_EQ(number, 1234570.0);
}

} // namespace
