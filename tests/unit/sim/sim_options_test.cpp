// The command line and the installation file of the reader stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "sim/model/installation_ini.h"
#include "sim/model/sim_options.h"

namespace zel::sim {
namespace {

// Parses with a made-up environment, so real variables cannot affect the tests. The lambda holds
// its own copy of the map, which keeps the returned pointers valid while the parser uses it; a
// missing name gives a null pointer.
SimOptionsParse Parse(const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
{
    return ParseSimOptions(args, [env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(SimOptions, FlagsSetTheirFieldsInBothSpellings)
{
    // Mixes values given as the next argument with values joined by an equals sign, and puts flags
    // without a value in between, so a parser that takes one argument too many or too few fails on
    // a later field.
    const auto parse = Parse({"--com-dir",
                              "ports",
                              "--com=7",
                              "--state",
                              "s.json",
                              "--max-seconds",
                              "2.5",
                              "--pace",
                              "--disconnected",
                              "--boot-mode",
                              "--model",
                              "ABC",
                              "--fault-lose-chip-reply=3",
                              "--fault-refuse-erase-block",
                              "0",
                              "--fault-refuse-program",
                              "0xFFFC0100",
                              "--fault-split",
                              "--fault-hangup-after",
                              "4",
                              "--handshake-seed1",
                              "0xBEEF"});
    ASSERT_EQ(parse.error, "");
    const SimOptions& o = parse.options;
    EXPECT_EQ(o.comDir, "ports");
    EXPECT_EQ(o.comNumber, 7);
    EXPECT_EQ(o.stateFile, "s.json");
    EXPECT_DOUBLE_EQ(o.maxSeconds, 2.5);
    EXPECT_TRUE(o.pace);
    EXPECT_TRUE(o.disconnected);
    EXPECT_TRUE(o.reader.startInBoot);
    // The three letters are followed by six blanks, because the model name fills a fixed field of
    // nine characters in the reply.
    EXPECT_EQ(o.reader.model, "ABC      ") << "padded to nine characters";
    EXPECT_EQ(o.reader.faults.loseChipReply, 3);
    // Zero is a valid block number here, while --com refuses 0.
    EXPECT_EQ(o.reader.bootFaults.refuseEraseBlock, 0);
    EXPECT_EQ(o.reader.bootFaults.refuseProgramAddress, 0xFFFC0100);
    EXPECT_TRUE(o.splitReplies);
    EXPECT_EQ(o.hangupAfterReplies, 4);
    // Installation values from the command line are kept apart from the reader's settings, so that
    // they can later be laid over those from the file.
    EXPECT_EQ(o.installationFlags.handshakeSeed1, 0xBEEF);
}

TEST(SimOptions, EachFaultFlagSetsItsFault)
{
    // The flag comes first in args, followed by its value if it takes one; the trace and the help
    // check below rely on that order. The predicate reads the field the flag is meant to change.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const SimOptions&)> set;
    };
    const Case cases[] = {
        {{"--fault-silent"}, [](const SimOptions& o) { return o.reader.faults.silent; }},
        {{"--fault-no-first-dousa"}, [](const SimOptions& o) { return o.reader.faults.dropFirstDousa; }},
        {{"--fault-no-chip-version"}, [](const SimOptions& o) { return o.reader.faults.noChipVersion; }},
        {{"--fault-other-model"}, [](const SimOptions& o) { return o.reader.model == "KDX40    "; }},
        {{"--fault-no-match-answer"}, [](const SimOptions& o) { return o.reader.bootFaults.noMatchAnswer; }},
        {{"--fault-no-e6"}, [](const SimOptions& o) { return o.reader.bootFaults.wrongMatchAnswer; }},
        {{"--fault-refuse-device"}, [](const SimOptions& o) { return o.reader.bootFaults.refuseDeviceSelection; }},
        {{"--fault-refuse-erase-block", "5"},
         [](const SimOptions& o) { return o.reader.bootFaults.refuseEraseBlock == 5; }},
        {{"--fault-refuse-program", "0xFFFC0200"},
         [](const SimOptions& o) { return o.reader.bootFaults.refuseProgramAddress == 0xFFFC0200; }},
        {{"--fault-wrong-crc"}, [](const SimOptions& o) { return o.reader.bootFaults.wrongCrc; }},
        {{"--fault-id-code-required"}, [](const SimOptions& o) { return o.idCodeRequired; }},
        {{"--fault-no-first-chip-restart"},
         [](const SimOptions& o) { return o.reader.faults.firstChipRestartUnanswered; }},
        {{"--fault-lose-chip-reply", "2"}, [](const SimOptions& o) { return o.reader.faults.loseChipReply == 2; }},
        {{"--fault-bad-checksum", "3"}, [](const SimOptions& o) { return o.reader.faults.badChecksumReply == 3; }},
        {{"--fault-bad-chip-crc", "4"}, [](const SimOptions& o) { return o.reader.faults.badCrcChipReply == 4; }},
        {{"--fault-noise", "6"}, [](const SimOptions& o) { return o.reader.faults.noiseBytes == 6; }},
        {{"--fault-split"}, [](const SimOptions& o) { return o.splitReplies; }},
        {{"--fault-hangup-after", "7"}, [](const SimOptions& o) { return o.hangupAfterReplies == 7; }},
    };
    // A ports folder is given because parsing without one is an error.
    const SimOptions defaults = Parse({"--com-dir", "p"}).options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // The predicate has to be false without the flag; otherwise the check after parsing would
        // pass even if the flag did nothing.
        EXPECT_FALSE(c.set(defaults));
        std::vector<std::string> args = {"--com-dir", "p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto parse = Parse(args);
        ASSERT_EQ(parse.error, "");
        EXPECT_TRUE(c.set(parse.options));
        // A new flag in this table also needs its line in the help text, or this check fails.
        EXPECT_NE(SimHelpText().find(c.args.front()), std::string::npos) << "--help documents the flag";
    }
}

TEST(SimOptions, TheEnvironmentGivesThePortsFolderAndInstallationFile)
{
    // No argument is given, so the missing-folder error stays away solely because the variable
    // supplies the folder.
    const auto parse = Parse({}, {{"ZEL_COM_DIR", "envports"}, {"ZEL_INSTALLATION", "inst.ini"}});
    ASSERT_EQ(parse.error, "");
    EXPECT_EQ(parse.options.comDir, "envports");
    EXPECT_EQ(parse.options.installationFile, "inst.ini");
    // The command line wins over the environment when both name a folder.
    EXPECT_EQ(Parse({"--com-dir", "mine"}, {{"ZEL_COM_DIR", "envports"}}).options.comDir, "mine");
}

TEST(SimOptions, BadCommandLinesAreRefusedWithAReason)
{
    // The exact wording is compared, so a change to a message has to be made here too. The rows
    // give a ports folder so that its absence does not hide the error under test; the last row
    // leaves it out on purpose. TENLETTERS is one character over the limit of nine, and 1234 is
    // refused for lacking 0x.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--com-dir", "p", "--bogus"}, "unknown argument --bogus"},
        {{"--com-dir", "p", "--com"}, "--com needs N"},
        {{"--com-dir", "p", "--com", "0"}, "--com expects a whole number of at least 1"},
        {{"--com-dir", "p", "--pace=1"}, "--pace takes no value"},
        {{"--com-dir", "p", "--model", "TENLETTERS"}, "--model expects 1 to 9 characters"},
        {{"--com-dir", "p", "--program-mode-code", "12345"}, "--program-mode-code ProgramModeCode must be 9 digits"},
        {{"--com-dir", "p", "--handshake-seed0", "1234"}, "--handshake-seed0 expects a hexadecimal number with 0x"},
        {{"--com-dir", "p", "--max-seconds", "-1"}, "--max-seconds expects a positive number"},
        {{}, "no ports folder: give --com-dir or set ZEL_COM_DIR"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(Parse(args).error, error);
    // Help has to work for someone who has set up nothing yet, so it skips the check for the
    // folder.
    EXPECT_EQ(Parse({"--help"}).error, "") << "help needs no ports folder";
}

TEST(SimOptions, AdapterLatencyTakesZeroToOneThousandMilliseconds)
{
    EXPECT_EQ(Parse({"--com-dir", "p"}).options.adapterLatencyMs, 0) << "off by default";
    // Covers both ends of the range and a value in between, in both spellings.
    const std::pair<std::vector<std::string>, int> accepted[] = {
        {{"--adapter-latency-ms", "0"}, 0},
        {{"--adapter-latency-ms", "16"}, 16},
        {{"--adapter-latency-ms=1"}, 1},
        {{"--adapter-latency-ms", "1000"}, 1000},
    };
    for (const auto& [flag, ms] : accepted) {
        std::vector<std::string> args = {"--com-dir", "p"};
        args.insert(args.end(), flag.begin(), flag.end());
        const auto parse = Parse(args);
        // The last argument is printed to tell which row failed.
        EXPECT_EQ(parse.error, "") << flag.back();
        EXPECT_EQ(parse.options.adapterLatencyMs, ms) << flag.back();
    }
    // Beyond the values just outside the range, these are a trailing unit, a fraction, an empty
    // text, a hexadecimal number and a number too large for 32 bits. The whole text has to be a
    // decimal number: reading 16ms as 16 would be wrong.
    for (const char* value : {"-1", "1001", "16ms", "1.5", "", "0x10", "99999999999"})
        EXPECT_EQ(Parse({"--com-dir", "p", "--adapter-latency-ms", value}).error,
                  "--adapter-latency-ms expects a whole number from 0 to 1000")
            << value;
    // A flag at the end of the line has no value at all, which gives another message than the
    // empty value above.
    EXPECT_EQ(Parse({"--com-dir", "p", "--adapter-latency-ms"}).error, "--adapter-latency-ms needs N");
}

TEST(SimOptions, TranscriptAndVersionFlags)
{
    const auto parse = Parse({"--com-dir", "p", "--transcript", "line.txt"});
    ASSERT_EQ(parse.error, "");
    EXPECT_EQ(parse.options.transcriptFile, "line.txt");
    EXPECT_EQ(Parse({"--com-dir", "p"}).options.transcriptFile, "") << "no transcript unless asked for";
    EXPECT_EQ(Parse({"--com-dir", "p", "--transcript"}).error, "--transcript needs FILE");

    const auto version = Parse({"--version"});
    EXPECT_EQ(version.error, "") << "the version needs no ports folder";
    EXPECT_TRUE(version.options.version);
    // Like --pace, a flag without a value refuses one joined by an equals sign instead of ignoring
    // it.
    EXPECT_EQ(Parse({"--version=1"}).error, "--version takes no value");
    // Names have to match in full: a longer word that begins with a known flag is unknown.
    EXPECT_EQ(Parse({"--com-dir", "p", "--versions"}).error, "unknown argument --versions");

    const std::string help = SimHelpText();
    // The help is searched for fragments, so its layout and wording may change as long as these
    // stay in it.
    for (const char* text : {"--adapter-latency-ms N", "--transcript FILE", "--version", "62", "as **"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(SimOptions, TheIdCodeFaultNeedsTheSecondCode)
{
    // Parsing alone accepts the flag, because the code may still come from the installation file.
    // The conflict shows when the options are completed, here with empty installation values.
    auto parse = Parse({"--com-dir", "p", "--fault-id-code-required"});
    ASSERT_EQ(parse.error, "");
    EXPECT_EQ(CompleteSimOptions(parse.options, {}), "--fault-id-code-required needs IdCode2");
}

TEST(InstallationIni, ReadsTheInstallationSectionOnly)
{
    // The same key under another section must not win. The text also mixes both line endings,
    // blanks around key and value, a comment line, both spellings of the 0x prefix, and a key the
    // reader does not use, which is passed over without an error.
    const auto parse = ParseInstallationIni(
        "[Other]\nProgramModeCode=999999999\n"
        "[Installation]\r\n ProgramModeCode = 314159265 \r\n; comment\nIdCode1=ABCDEFGHIJKLMNOP\n"
        "IdCode2=0123456789abcdef\nHandshakeSeed0=0x1d0f\nHandshakeSeed1=0XA5C3\nTCPServAddr=10.0.0.1\n");
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(parse.values.programModeCode, "314159265");
    EXPECT_EQ(parse.values.idCode1, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(parse.values.idCode2, "0123456789abcdef");
    EXPECT_EQ(parse.values.handshakeSeed0, 0x1D0F);
    EXPECT_EQ(parse.values.handshakeSeed1, 0xA5C3);
}

// The form the programs and the example installation file document: 32 hexadecimal digits
// stand for the 16 bytes they spell, as given in the file and on the command line alike.
TEST(InstallationIni, AnIdCodeMayBeWrittenAs32HexadecimalDigits)
{
    // The length is passed because the first byte is zero and would otherwise end the text at
    // once.
    const std::string bytes("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\xAB\xcd\xEF", 16);
    const auto parse =
        ParseInstallationIni("[Installation]\nIdCode1=000102030405060708090A0B0CABcdEF\nIdCode2=0123456789abcdef\n");
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(parse.values.idCode1, bytes);
    EXPECT_EQ(parse.values.idCode2, "0123456789abcdef");  // 16 characters stay characters

    const SimOptionsParse flags = Parse({"--com-dir", "ports", "--id-code2", "000102030405060708090A0B0CABcdEF"});
    ASSERT_EQ(flags.error, "");
    // The bytes are compared after decoding, so flag and file have to yield the same value for the
    // same digits.
    EXPECT_EQ(flags.options.installationFlags.idCode2, bytes);
}

TEST(InstallationIni, AMalformedValueIsNamedButNeverQuoted)
{
    // The two long IdCode1 rows sit on either side of the rule: the first has 32 characters but
    // ends in G, the second has valid digits but just 31 of them. 0x12345 needs more than 16 bits.
    // The messages name the key and the expected form without repeating the value.
    const std::pair<const char*, const char*> cases[] = {
        {"[Installation]\nProgramModeCode=31415926X\n", "ProgramModeCode must be 9 digits"},
        {"[Installation]\nIdCode2=short\n", "IdCode2 must be 16 printable characters or 32 hexadecimal digits"},
        {"[Installation]\nIdCode1=000102030405060708090A0B0C0D0E0G\n",
         "IdCode1 must be 16 printable characters or 32 hexadecimal digits"},
        {"[Installation]\nIdCode1=000102030405060708090A0B0C0D0E0\n",
         "IdCode1 must be 16 printable characters or 32 hexadecimal digits"},
        {"[Installation]\nHandshakeSeed1=0x12345\n", "HandshakeSeed1 must be a 16-bit hexadecimal number with 0x"},
        {"[Installation]\nHandshakeSeed0=0xG000\n", "HandshakeSeed0 must be a 16-bit hexadecimal number with 0x"},
    };
    for (const auto& [text, error] : cases) {
        const auto parse = ParseInstallationIni(text);
        EXPECT_EQ(parse.error, error);
        // A failed parse leaves these values unset, so a caller cannot pick up a malformed code or
        // seed.
        EXPECT_EQ(parse.values.programModeCode, "");
        EXPECT_FALSE(parse.values.handshakeSeed0 || parse.values.handshakeSeed1);
    }
}

TEST(InstallationIni, CommandLineValuesReplaceTheFilesOnes)
{
    // The two sides overlap in one field and differ in the rest, which shows each outcome: the
    // flag wins where both are set, and otherwise the side that has a value supplies it. An unset
    // flag does not wipe the file's value.
    InstallationValues file;
    file.programModeCode = "111111111";
    file.idCode1 = "AAAAAAAAAAAAAAAA";
    file.handshakeSeed0 = 1;
    InstallationValues flags;
    flags.programModeCode = "222222222";
    flags.handshakeSeed1 = 2;
    const InstallationValues merged = MergeInstallation(file, flags);
    EXPECT_EQ(merged.programModeCode, "222222222");
    EXPECT_EQ(merged.idCode1, "AAAAAAAAAAAAAAAA");
    // The seed not given on the command line counts as unset, not as zero, so the file's 1
    // survives.
    EXPECT_EQ(merged.handshakeSeed0, 1);
    EXPECT_EQ(merged.handshakeSeed1, 2);
}

}  // namespace
}  // namespace zel::sim
