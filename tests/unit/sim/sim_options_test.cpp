// The command line and the installation file of the reader stand-in.
#include <gtest/gtest.h>

#include <map>

#include "sim/model/installation_ini.h"
#include "sim/model/sim_options.h"

namespace zel::sim {
namespace {

SimOptionsParse Parse(const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
{
    return ParseSimOptions(args, [env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(SimOptions, FlagsSetTheirFieldsInBothSpellings)
{
    const auto parse = Parse({"--com-dir", "ports", "--com=7", "--state", "s.json", "--max-seconds", "2.5", "--pace",
                              "--boot-mode", "--model", "ABC", "--fault-lose-chip-reply=3",
                              "--fault-refuse-erase-block", "0", "--fault-refuse-program", "0xFFFC0100",
                              "--fault-split", "--fault-hangup-after", "4", "--handshake-seed1", "0xBEEF"});
    ASSERT_EQ(parse.error, "");
    const SimOptions& o = parse.options;
    EXPECT_EQ(o.comDir, "ports");
    EXPECT_EQ(o.comNumber, 7);
    EXPECT_EQ(o.stateFile, "s.json");
    EXPECT_DOUBLE_EQ(o.maxSeconds, 2.5);
    EXPECT_TRUE(o.pace);
    EXPECT_TRUE(o.reader.startInBoot);
    EXPECT_EQ(o.reader.model, "ABC      ") << "padded to nine characters";
    EXPECT_EQ(o.reader.faults.loseChipReply, 3);
    EXPECT_EQ(o.reader.bootFaults.refuseEraseBlock, 0);
    EXPECT_EQ(o.reader.bootFaults.refuseProgramAddress, 0xFFFC0100);
    EXPECT_TRUE(o.splitReplies);
    EXPECT_EQ(o.hangupAfterReplies, 4);
    EXPECT_EQ(o.installationFlags.handshakeSeed1, 0xBEEF);
}

TEST(SimOptions, TheEnvironmentGivesThePortsFolderAndInstallationFile)
{
    const auto parse = Parse({}, {{"ZEL_COM_DIR", "envports"}, {"ZEL_INSTALLATION", "inst.ini"}});
    ASSERT_EQ(parse.error, "");
    EXPECT_EQ(parse.options.comDir, "envports");
    EXPECT_EQ(parse.options.installationFile, "inst.ini");
    EXPECT_EQ(Parse({"--com-dir", "mine"}, {{"ZEL_COM_DIR", "envports"}}).options.comDir, "mine");
}

TEST(SimOptions, BadCommandLinesAreRefusedWithAReason)
{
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
    for (const auto& [args, error] : cases)
        EXPECT_EQ(Parse(args).error, error);
    EXPECT_EQ(Parse({"--help"}).error, "") << "help needs no ports folder";
}

TEST(SimOptions, TheIdCodeFaultNeedsTheSecondCode)
{
    auto parse = Parse({"--com-dir", "p", "--fault-id-code-required"});
    ASSERT_EQ(parse.error, "");
    EXPECT_EQ(CompleteSimOptions(parse.options, {}), "--fault-id-code-required needs IdCode2");
}

TEST(InstallationIni, ReadsTheInstallationSectionOnly)
{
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

TEST(InstallationIni, AMalformedValueIsNamedButNeverQuoted)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[Installation]\nProgramModeCode=31415926X\n", "ProgramModeCode must be 9 digits"},
        {"[Installation]\nIdCode2=short\n", "IdCode2 must be 16 printable characters"},
        {"[Installation]\nHandshakeSeed1=0x12345\n", "HandshakeSeed1 must be a 16-bit hexadecimal number with 0x"},
        {"[Installation]\nHandshakeSeed0=0xG000\n", "HandshakeSeed0 must be a 16-bit hexadecimal number with 0x"},
    };
    for (const auto& [text, error] : cases) {
        const auto parse = ParseInstallationIni(text);
        EXPECT_EQ(parse.error, error);
        EXPECT_EQ(parse.values.programModeCode, "");
        EXPECT_FALSE(parse.values.handshakeSeed0 || parse.values.handshakeSeed1);
    }
}

TEST(InstallationIni, CommandLineValuesReplaceTheFilesOnes)
{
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
    EXPECT_EQ(merged.handshakeSeed0, 1);
    EXPECT_EQ(merged.handshakeSeed1, 2);
}

}  // namespace
}  // namespace zel::sim
