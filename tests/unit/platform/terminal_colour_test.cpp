/*
 * Checks when colour is allowed and which escape codes a toned text carries. ColourAllowed decides
 * from the terminal flag and the value of NO_COLOR, where unset and empty count alike; InTone
 * takes a yes or no for colour as its last argument and returns the bytes to print.
 */
#include "platform/log/terminal_colour.h"

#include <gtest/gtest.h>

namespace {

using zel::platform::ColourAllowed;
using zel::platform::InTone;
using zel::platform::TerminalTone;

// Colour only on a terminal, and NO_COLOR set to anything at all but empty turns it off.
TEST(TerminalColour, OnlyOnATerminalWithoutNoColor)
{
    struct Case {
        bool terminal;
        std::optional<std::string> noColor;
        bool colour;
    };
    const Case cases[] = {
        {true, std::nullopt, true},   {true, "", true},   {true, "1", false},  {true, "0", false}, {true, "no", false},
        {false, std::nullopt, false}, {false, "", false}, {false, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourAllowed(c.terminal, c.noColor), c.colour)
            << "terminal " << c.terminal << ", NO_COLOR " << (c.noColor ? "'" + *c.noColor + "'" : "unset");
}

TEST(TerminalColour, TonesWrapTheTextAndEndTheirColour)
{
    // 1;32 is bold green and 1;31 bold red; the closing 0 resets the terminal so that later text
    // is not coloured. Plain adds no codes even with colour on.
    EXPECT_EQ(InTone("OK  COM3", TerminalTone::Ok, true), QByteArray("\x1b[1;32mOK  COM3\x1b[0m"));
    EXPECT_EQ(InTone("NG: 消去", TerminalTone::Ng, true), QByteArray("\x1b[1;31mNG: 消去\x1b[0m"));
    for (TerminalTone tone : {TerminalTone::Plain, TerminalTone::Ok, TerminalTone::Ng})
        EXPECT_EQ(InTone("NG: 消去", tone, false), QByteArray("NG: 消去")) << "no colour, the bare text";
    EXPECT_EQ(InTone("port list", TerminalTone::Plain, true), QByteArray("port list"));
}

}  // namespace
