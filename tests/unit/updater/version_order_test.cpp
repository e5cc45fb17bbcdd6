// Program versions: dot-separated numbers compared part by part, a missing part counting
// as 0; anything else is no version at all.
#include <gtest/gtest.h>

#include "updater/core/version_order.h"

namespace {

// Cases run in one loop, and the first pair that yields no order at all ends the test, leaving
// later pairs unchecked.
TEST(VersionOrder, PartByPartWithMissingPartsZero)
{
    struct Case {
        const char* left;
        const char* right;
        std::strong_ordering order;
    };
    const Case cases[] = {
        {"1.0.0.1", "1.0.0.1", std::strong_ordering::equal},    {"1.0.0.1", "1.0.0.2", std::strong_ordering::less},
        {"1.0.0.10", "1.0.0.9", std::strong_ordering::greater},  // numbers, not text
        {"1.10", "1.9.9.9", std::strong_ordering::greater},     {"2", "1.99.99.99", std::strong_ordering::greater},
        {"1", "1.0.0.0", std::strong_ordering::equal},          {"1.0", "1.0.0.1", std::strong_ordering::less},
        {"1.0.0.1", "1", std::strong_ordering::greater},        {"01.002", "1.2", std::strong_ordering::equal},
        {"0", "0.0.0.0.0.0.0.0", std::strong_ordering::equal},  {"999999999", "1000000", std::strong_ordering::greater},
    };
    for (const Case& c : cases) {
        const auto order = zel::CompareVersionTexts(c.left, c.right);
        ASSERT_TRUE(order) << c.left << " " << c.right;
        EXPECT_TRUE(*order == c.order) << c.left << " " << c.right;
    }
}

TEST(VersionOrder, AnythingElseIsNoVersion)
{
    // Ten digits are refused although 1234567890 would fit in 32 bits, and so are nine parts.
    for (const char* text : {"", ".", "1.", ".1", "1..2", "1.0.0.1 ", " 1", "v1.0", "1.0-rc1", "-1", "1,0",
                             "1234567890", "1.2.3.4.5.6.7.8.9", "１.０"}) {
        EXPECT_FALSE(zel::ParseVersionText(text)) << text;
        // The bad text is tried on either side, since one good operand must not be enough.
        EXPECT_FALSE(zel::CompareVersionTexts(text, "1.0")) << text;
        EXPECT_FALSE(zel::CompareVersionTexts("1.0", text)) << text;
    }
    // Eight parts with nine digits in the last still pass, one short of both limits above.
    const auto parts = zel::ParseVersionText("1.2.3.4.5.6.7.123456789");
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 123456789}));
}

}  // namespace
