/*
 * Checks the conversion between port numbers and names in both directions, including the texts
 * that must throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/port_names.h"

namespace {

TEST(PortNames, NameOfNumber)
{
    EXPECT_EQ(zel::PortNameOf(1), "COM1");
    EXPECT_EQ(zel::PortNameOf(12), "COM12");
}

TEST(PortNames, NumberFromFourthCharacterOn)
{
    struct Case {
        const char* text;
        int number;
    };
    // The first three characters are skipped whatever they are, so "XYZ96" gives 96.
    for (const Case& c : {Case{"COM12", 12}, Case{"COM1", 1}, Case{"com7", 7}, Case{"XYZ96", 96}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zel::PortNumberOf(c.text), c.number);
    }
}

TEST(PortNames, NotANumberThrows)
{
    // "0" is too short to have a fourth character.
    for (const char* text : {"COM", "COMX", "COM1a", "", "0", "COM 1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(zel::PortNumberOf(text), std::invalid_argument);
    }
}

}  // namespace
