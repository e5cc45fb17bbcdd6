// The chip updater's command line and the files it names after its own path.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chipupdater/core/chip_command_line.h"
#include "chipupdater/core/chip_headless.h"
#include "chipupdater/core/chip_paths.h"

namespace {

struct Case {
    std::vector<std::string> args;
    bool rewrite;
    std::optional<std::string> comPort;
    int portNumber;
    bool autoRun;
};

TEST(ChipCommandLine, PortRewriteAndMode)
{
    const Case cases[] = {
        // What the updater passes.
        {{"-COM", "5"}, false, "COM5", 5, true},
        {{"-BOOT", "-COM", "5"}, true, "COM5", 5, true},
        // Keywords in any case, with blanks around them.
        {{"-Com", "12"}, false, "COM12", 12, true},
        {{" BOOT ", "com", " 3 "}, true, "COM3", 3, true},
        {{"com", "7", "\t-boot"}, true, "COM7", 7, true},
        // One parameter: no port, manual.
        {{"-COM5"}, false, std::nullopt, 0, false},
        {{"-boot"}, true, std::nullopt, 0, false},
        {{}, false, std::nullopt, 0, false},
        // Any second parameter makes the run automatic, port or not.
        {{"-COM5", "x"}, false, std::nullopt, 0, true},
        {{"-com", ""}, false, std::nullopt, 0, false},
        // The port text counts only right after the keyword in parameter 1 or 2.
        {{"a", "b", "-com", "4"}, false, std::nullopt, 0, true},
        // The boot keyword counts only in parameters 1 to 3.
        {{"-com", "4", "x", "-boot"}, false, "COM4", 4, true},
        {{"--boot", "-com", "4"}, false, "COM4", 4, true},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += "[" + a + "]";
        const zel::ChipCommandLine line = zel::ParseChipCommandLine(c.args);
        EXPECT_EQ(line.rewriteMode, c.rewrite) << name;
        EXPECT_EQ(line.comPort, c.comPort) << name;
        EXPECT_EQ(line.portNumber, c.portNumber) << name;
        EXPECT_EQ(line.autoRun, c.autoRun) << name;
        EXPECT_TRUE(line.error.empty()) << name << ": " << line.error;
        EXPECT_FALSE(line.tcp.has_value()) << name;
    }
}

TEST(ChipCommandLine, IpValuesAfterTheKeyword)
{
    // Only the four values: automatic, without a port.
    const zel::ChipCommandLine alone = zel::ParseChipCommandLine({"-IP", "1", "9100", "9200", " 192.168.10.20 "});
    ASSERT_TRUE(alone.tcp.has_value());
    EXPECT_EQ(alone.tcp->fTCPServer, 1);
    EXPECT_EQ(alone.tcp->TCPPort, 9100);
    EXPECT_EQ(alone.tcp->TCPServPort, 9200);
    EXPECT_EQ(alone.tcp->TCPServAddr, "192.168.10.20");
    EXPECT_TRUE(alone.autoRun);
    EXPECT_FALSE(alone.comPort.has_value());
    EXPECT_EQ(alone.portNumber, 0);

    // After the boot keyword; the address is kept in lower case.
    const zel::ChipCommandLine boot = zel::ParseChipCommandLine({"boot", "ip", "0", "1", "2", "Host.Example"});
    ASSERT_TRUE(boot.tcp.has_value());
    EXPECT_TRUE(boot.rewriteMode);
    EXPECT_EQ(boot.tcp->TCPServAddr, "host.example");
    EXPECT_TRUE(boot.autoRun);

    // With an ip keyword the address decides the mode, not parameter 2.
    const zel::ChipCommandLine noAddress = zel::ParseChipCommandLine({"-ip", "0", "1", "2"});
    EXPECT_TRUE(noAddress.error.empty());
    EXPECT_FALSE(noAddress.autoRun);
}

TEST(ChipCommandLine, TextThatIsNoIntegerIsAnError)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-com", "COM5"},        {"-com", "5a"}, {"-com", "0x5"}, {"-ip", "x", "1", "2", "a"},
        {"-ip", "1", "2"},  // the missing third value is empty text
        {"-com", "99999999999"},
    };
    for (const auto& args : cases) {
        EXPECT_FALSE(zel::ParseChipCommandLine(args).error.empty()) << args[1];
    }
    EXPECT_EQ(zel::ParseChipCommandLine({"-com", "+7"}).portNumber, 7);
    EXPECT_EQ(zel::ParseChipCommandLine({"-com", "-7"}).portNumber, -7);
}

// Without a window the program takes what the window would run by itself and refuses what
// would wait for the port dialog, whatever else the line holds.
TEST(ChipCommandLine, HeadlessRunTakesOnlyLinesThatRunByThemselves)
{
    struct Case {
        std::vector<std::string> args;
        bool refused;
    };
    const Case cases[] = {
        {{"-COM", "5"}, false},
        {{"-BOOT", "-COM", "5"}, false},
        // Automatic without a port: the open of COM0 fails and says so, as in the window.
        {{"-ip", "1", "9100", "9200", "10.1.2.3"}, false},
        {{}, true},
        {{"-BOOT"}, true},
        {{"-COM5"}, true},
        {{"-com", ""}, true},
        {{"-ip", "0", "1", "2"}, true},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += "[" + a + "]";
        const std::string refusal = zel::ChipHeadlessRefusal(zel::ParseChipCommandLine(c.args), "ZELCHIPFWUpdate");
        EXPECT_EQ(!refusal.empty(), c.refused) << name << ": " << refusal;
        if (!c.refused) continue;
        // One line that names the variable and what to give instead.
        EXPECT_EQ(refusal.find("ZELCHIPFWUpdate: ZEL_CHIP_HEADLESS=1 "), 0u) << refusal;
        EXPECT_NE(refusal.find("ZELCHIPFWUpdate -COM N"), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find('\n'), refusal.size() - 1) << refusal;
    }
}

TEST(ChipHeadless, OnlyTheValueOneAsksForTheRunWithoutAWindow)
{
    const std::pair<const char*, bool> values[] = {
        {"1", true}, {" 1\n", true}, {nullptr, false}, {"", false}, {"0", false}, {"11", false}, {"yes", false},
    };
    for (const auto& [value, requested] : values)
        EXPECT_EQ(zel::ChipHeadlessRequested(value), requested) << (value ? value : "(not set)");
}

TEST(ChipPaths, SettingsAndLogBesideTheProgram)
{
    const std::pair<const char*, const char*> ini[] = {
        {"/opt/zel/ZELCHIPFWUpdate", "/opt/zel/ZELCHIPFWUpdate.ini"},
        {"/opt/zel/ZELCHIPFWUpdate.exe", "/opt/zel/ZELCHIPFWUpdate.ini"},
        {"/home/u/.local/bin/ZELCHIPFWUpdate", "/home/u/.local/bin/ZELCHIPFWUpdate.ini"},
        {"C:\\a.b\\ZELCHIPFWUpdate.exe", "C:\\a.b\\ZELCHIPFWUpdate.ini"},
        {"prog.v2.bin", "prog.v2.ini"},
    };
    for (const auto& [program, expected] : ini) EXPECT_EQ(zel::ChipIniFileNameOf(program), expected) << program;
    EXPECT_EQ(zel::ChipLogFileNameOf("/opt/zel/ZELCHIPFWUpdate"), "/opt/zel/ZELCHIPFWUpdate.log");
    EXPECT_EQ(zel::ChipLogFileNameOf("ZELCHIPFWUpdate"), "ZELCHIPFWUpdate.log");
}

TEST(ChipPaths, InstalledCopyKeepsNothingBesideItself)
{
    struct Case {
        const char* program;
        bool installed;
        const char* settingsFile;
        const char* logFile;
    };
    const Case cases[] = {
        // Run by hand from the package: settings in the user's configuration, log in the data folder.
        {"/usr/bin/ZELCHIPFWUpdate", true, "/home/u/.config/NORVEK/ZELCHIPFWUpdate.ini",
         "/home/u/.local/share/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate.log"},
        // Started by the updater from its data folder, or a portable copy: beside itself.
        {"/home/u/.local/share/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate", false,
         "/home/u/.local/share/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate.ini",
         "/home/u/.local/share/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate.log"},
        {"/opt/tools/ZELCHIPFWUpdate", false, "/opt/tools/ZELCHIPFWUpdate.ini", "/opt/tools/ZELCHIPFWUpdate.log"},
    };
    for (const Case& c : cases) {
        const zel::ChipFiles files =
            zel::ChipFilesOf(c.program, c.installed, "/home/u/.config", "/home/u/.local/share");
        EXPECT_EQ(files.settingsFile, c.settingsFile) << c.program;
        EXPECT_EQ(files.logFile, c.logFile) << c.program;
    }
}

}  // namespace
