// The line transcript: its lines, and the bytes the reader marks as secrets so that the
// installation values never reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sim/model/boot_packet_rules.h"
#include "sim/model/reader_model.h"
#include "sim/model/secret_bytes.h"
#include "sim/model/transcript.h"
#include "tests/unit/sim/sim_test_util.h"

namespace zel::sim {
namespace {

using test::Hex;
using test::TestConfig;

// Checks the transcript writer on its own, then the rules that decide which bytes are secret, then
// a reader model that applies those rules while it receives. TranscriptLines gathers bytes into
// runs and hides a byte either because its caller marked it or because a configured value shows up
// in the run. IsAccessCodeByte and IsIdCodeByte judge a byte only from the bytes before it, so a
// mark can be set as each byte arrives. The last test drives one reader from program mode into
// boot mode, and its steps depend on that order.
constexpr auto kIn = LineDirection::FromProgram;
constexpr auto kOut = LineDirection::ToProgram;

struct Added {
    LineDirection direction;
    uint32_t baud;
    std::string bytes;  // hex; "**" marks a secret byte
};

// Text comes out of Add only when a byte opens a new run and so closes the previous one; the last
// run stays inside the object until Finish. Both must be joined to get the whole transcript.
std::string Transcribe(const std::vector<Added>& runs, std::vector<std::string> secrets = {})
{
    TranscriptLines lines(std::move(secrets));
    std::string text;
    for (const Added& run : runs) {
        std::istringstream in(run.bytes);
        std::string item;
        while (in >> item) {
            // A marked byte goes in as 0x5A, so if the mark were ignored the output would show 5A
            // where the case expects stars.
            const bool secret = item == "**";
            text += lines.Add(run.direction, run.baud,
                              secret ? 0x5A : static_cast<uint8_t>(std::stoul(item, nullptr, 16)), secret);
        }
    }
    return text + lines.Finish();
}

TEST(TranscriptLines, OneLinePerRunInOneDirectionAtOneSpeed)
{
    struct Case {
        const char* what;
        std::vector<Added> added;
        std::string text;
    };
    const Case cases[] = {
        {"nothing", {}, ""},
        {"a request and its reply",
         {{kIn, 115200, "02 00 4f 02 90 00 03 e6 0d"}, {kOut, 115200, "02 00 30 00 03 35 0D"}},
         "> 115200 02 00 4F 02 90 00 03 E6 0D\n< 115200 02 00 30 00 03 35 0D\n"},
        {"bytes added one by one in one direction make one run",
         {{kIn, 19200, "00"}, {kIn, 19200, "00"}, {kIn, 19200, "00"}, {kOut, 19200, "00"}},
         "> 19200 00 00 00\n< 19200 00\n"},
        {"a new speed starts a new run in the same direction",
         {{kIn, 115200, "55"}, {kIn, 19200, "00 00"}, {kOut, 19200, "06"}, {kOut, 115200, "06"}},
         "> 115200 55\n> 19200 00 00\n< 19200 06\n< 115200 06\n"},
        {"secret bytes are written as stars",
         {{kIn, 115200, "60 10 ** ** **"}, {kOut, 115200, "E0 61"}},
         "> 115200 60 10 ** ** **\n< 115200 E0 61\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Transcribe(c.added), c.text) << c.what;
}

// A value the reader did not take in (sent at a wrong speed, or to a silenced reader) is
// found by its bytes, wherever it lies whole inside one run.
TEST(TranscriptLines, InstallationValuesAreMaskedWhereverTheyAppear)
{
    // As bytes these are 33 31 34 and 41 42. The cases expect a match only on the complete
    // sequence within one line, so 33 31 35 41 stays readable.
    const std::vector<std::string> secrets = {"314", "", "AB"};
    struct Case {
        const char* what;
        std::vector<Added> added;
        std::string text;
    };
    const Case cases[] = {
        {"a value inside a run", {{kIn, 9600, "02 33 31 34 03"}}, "> 9600 02 ** ** ** 03\n"},
        {"twice, overlapping the reader's own marks",
         {{kIn, 9600, "33 31 34 ** 41 42 41 42"}},
         "> 9600 ** ** ** ** ** ** ** **\n"},
        {"in the other direction too", {{kOut, 115200, "41 42"}}, "< 115200 ** **\n"},
        {"a value cut by a new run is not whole in either",
         {{kIn, 9600, "33 31"}, {kIn, 19200, "34"}},
         "> 9600 33 31\n> 19200 34\n"},
        {"a part of a value alone", {{kIn, 9600, "33 31 35 41"}}, "> 9600 33 31 35 41\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Transcribe(c.added, secrets), c.text) << c.what;
}

TEST(TranscriptLines, FinishClosesTheOpenRunOnce)
{
    TranscriptLines lines;
    // An empty result means the run is still open: Add can't know that a line is complete until
    // the direction or speed changes or Finish is called.
    EXPECT_EQ(lines.Add(kIn, 9600, 0x01), "");
    EXPECT_EQ(lines.Finish(), "> 9600 01\n");
    EXPECT_EQ(lines.Finish(), "");
    EXPECT_EQ(lines.Add(kIn, 9600, 0x02), "") << "after Finish the same direction and speed start afresh";
    EXPECT_EQ(lines.Finish(), "> 9600 02\n");
}

// Which byte of a frame or packet, given what came before it, carries a secret.
TEST(SecretBytes, TheAccessCodeDigitsAndTheIdCodeBytesAreSecret)
{
    // Size byte 0A counts the command 9B and nine digits, which puts the digits at indexes 5 to
    // 13. Each call passes the i bytes before byte i, not byte i itself.
    const std::vector<uint8_t> programMode = Hex("02 00 4E 0A 9B \"314159265\" 03 CC 0D");
    std::vector<bool> expected(programMode.size(), false);
    for (std::size_t i = 5; i < 14; ++i) expected[i] = true;
    for (std::size_t i = 0; i < programMode.size(); ++i)
        EXPECT_EQ(IsAccessCodeByte({programMode.data(), i}), expected[i]) << "program mode, byte " << i;

    // 19 bytes: 60, size 10, sixteen code bytes and a checksum. Only the first two are public, as
    // the checksum is computed from the code.
    const std::vector<uint8_t> idCode = SizedBootPacket(boot_cmd::kIdCode, Hex("\"ABCDEFGHIJKLMNOP\""));
    ASSERT_EQ(idCode.size(), 19u);
    for (std::size_t i = 0; i < idCode.size(); ++i)
        EXPECT_EQ(IsIdCodeByte({idCode.data(), i}), i >= 2) << "ID code, byte " << i << " (the checksum too)";

    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        bool accessCode;
        bool idCode;
    };
    // Each head ends just before the byte being judged. With size 05 the frame holds the command
    // and four digits, so after three digits the next byte is secret and after four it is not. A
    // size of 0C promises eleven characters, yet marking still stops after nine.
    const Case cases[] = {
        {"the command code itself", Hex("02 00 4E 0A"), false, false},
        {"a frame of another letter", Hex("02 00 4F 0A 9B"), false, false},
        {"another command", Hex("02 00 4E 0A 9D"), false, false},
        {"a chip frame", Hex("BB 00 4E 0A 9B"), false, false},
        {"a short program-mode frame: ETX after 4 digits", Hex("02 00 4E 05 9B 31 32 33 34"), false, false},
        {"a short program-mode frame: its last digit", Hex("02 00 4E 05 9B 31 32 33"), true, false},
        {"past the ninth digit of a long frame", Hex("02 00 4E 0C 9B \"314159265\""), false, false},
        {"a programming packet", Hex("50 FF FC 01 00"), false, false},
        {"an ID-code packet's size byte", Hex("60"), false, false},
        {"past an ID-code packet", SizedBootPacket(boot_cmd::kIdCode, Hex("\"ABCDEFGHIJKLMNOP\"")), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAccessCodeByte(c.head), c.accessCode) << c.what;
        EXPECT_EQ(IsIdCodeByte(c.head), c.idCode) << c.what;
    }
}

// The reader marks what it takes in, however the bytes are cut into chunks.
TEST(SecretBytes, TheReaderMarksTheSecretsItReceives)
{
    ReaderConfig config = TestConfig();
    config.bootFaults.idCodeRequired = true;
    const std::string& accepted = config.installation.idCode2;
    // The destination must have room for all of idCode2, since std::copy does not check it. This
    // makes idCode2 the code that unlocks the reader and leaves idCode1 as a wrong one.
    std::copy(accepted.begin(), accepted.end(), config.bootFaults.acceptedIdCode.begin());
    ReaderModel model(config);

    std::vector<bool> marks;
    // Marks pile up over successive calls, so a check covers the whole byte stream wherever it was
    // cut; clear them before checking a new stretch.
    auto feed = [&](const std::vector<uint8_t>& bytes, uint32_t baud) {
        std::vector<bool> secret;
        const std::vector<uint8_t> reply = model.Feed(bytes.data(), bytes.size(), baud, secret);
        EXPECT_EQ(secret.size(), bytes.size());
        marks.insert(marks.end(), secret.begin(), secret.end());
        return reply;
    };
    auto marked = [&] { return std::count(marks.begin(), marks.end(), true); };

    // The program-mode command in two chunks, cut inside the access code.
    feed(Hex("02 00 4E 0A 9B \"3141\""), 115200);
    EXPECT_EQ(feed(Hex("\"59265\" 03 CC 0D"), 115200), Hex("02 00 30 00 03 35 0D"));
    EXPECT_EQ(marks, std::vector<bool>({false, false, false, false, false, true, true, true, true, true, true, true,
                                        true, true, false, false, false}));
    // Garbage is not taken in, so not marked.
    marks.clear();
    // The same bytes that were marked a moment ago: marking follows what the reader accepts in its
    // present state, not the content alone.
    feed(Hex("02 00 4E 0A 9B \"314159265\" 03 CC 0D"), 115200);
    EXPECT_EQ(marked(), 0);

    // Entry into boot mode, where each step needs the one before it, hence ASSERT. The 3F packet
    // carries 0x0480 = 1152, in units of 100 bps, so the next bytes are sent at 115200.
    ASSERT_EQ(feed(std::vector<uint8_t>(8, 0x00), 19200), Hex("00"));
    ASSERT_EQ(feed(Hex("55"), 19200), Hex("E6"));
    ASSERT_EQ(feed(SizedBootPacket(boot_cmd::kDeviceSelect, Hex("\"8a02\"")), 19200), Hex("46"));
    ASSERT_EQ(feed(Hex("3F 07 04 80 00 00 02 02 01 31"), 19200), Hex("06"));
    ASSERT_EQ(feed(Hex("06 40"), 115200), Hex("06 16"));
    EXPECT_EQ(marked(), 0);

    const std::vector<uint8_t> wrong = SizedBootPacket(boot_cmd::kIdCode, Hex("\"ABCDEFGHIJKLMNOP\""));
    const std::vector<uint8_t> right =
        SizedBootPacket(boot_cmd::kIdCode, std::vector<uint8_t>(accepted.begin(), accepted.end()));
    std::vector<uint8_t> both = wrong;
    both.insert(both.end(), right.begin(), right.end());
    marks.clear();
    // One chunk holds both packets: E0 61 refuses the first and 06 accepts the second. A refused
    // code is marked just like the accepted one, so both packets give the same 19 marks.
    EXPECT_EQ(feed(both, 115200), Hex("E0 61 06"));
    std::vector<bool> expected;
    for (int packet = 0; packet < 2; ++packet)
        for (std::size_t i = 0; i < 19; ++i) expected.push_back(i >= 2);
    EXPECT_EQ(marks, expected);
}

}  // namespace
}  // namespace zel::sim
