/*
 * Covers how an installation file is found and how its values are checked. The place tests steer
 * the search through environment variables or an explicit list of paths, and tell from the address
 * read which file was used. The value tests call the parsers directly, or load a file and look at
 * the optionals it yields. A bad or absent value leaves its optional empty, and MissingMessage
 * then names the key and the places searched.
 */
#include "platform/files/folders.h"
#include "platform/files/installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/scoped_env.h"

using namespace zel::platform;

namespace {

// Creates the parent folders first, as QFile does not. The destructor closes the file, so a load
// right after the call sees all of the text.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using zel::test::ScopedEnv;

// IdCode1 is given as 16 plain characters and IdCode2 as 32 hex digits, so one file covers both
// accepted forms.
const QByteArray kGoodFile =
    "[Installation]\n"
    "ProgramModeCode=975318642\n"
    "IdCode1=QwErTy-IdCode-01\n"
    "IdCode2=5a454c2d49442d636f64652d30322121\n"
    "HandshakeSeed0=0xBEEF\n"
    "HandshakeSeed1=0x1d\n"
    "TCPServAddr=192.168.7.21\n";

TEST(InstallationPlaces, SearchOrderFollowsTheEnvironment)
{
    const QString program = ProgramFolder() + "/installation.ini";
    {
        ScopedEnv file("ZEL_INSTALLATION", "/opt/site/inst.ini");
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(Installation::SearchPlaces(),
                  (QStringList{"/opt/site/inst.ini", program, "/cfg/NORVEK/installation.ini",
                               "/etc/NORVEK/installation.ini"}));
    }
    {
        // An unset variable removes its place from the list altogether; no empty entry stays
        // behind.
        ScopedEnv file("ZEL_INSTALLATION", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(Installation::SearchPlaces(), (QStringList{program, "/home/someone/.config/NORVEK/installation.ini",
                                                             "/etc/NORVEK/installation.ini"}));
    }
}

TEST(InstallationPlaces, FirstExistingPlaceWins)
{
    QTemporaryDir dir;
    const QStringList places{dir.filePath("a/i.ini"), dir.filePath("b/i.ini"), dir.filePath("c/i.ini")};
    struct Case {
        // Indexes into places of the files that exist for this row.
        QList<int> present;
        int expected;  // index into places, -1 for none
    };
    const Case cases[] = {{{0, 1, 2}, 0}, {{1, 2}, 1}, {{2}, 2}, {{}, -1}};
    for (const Case& c : cases) {
        // Clears what the row before left behind; removing a file that isn't there just returns
        // false.
        for (const QString& place : places) QFile::remove(place);
        for (int index : c.present)
            WriteAll(places[index], "[Installation]\nTCPServAddr=10.0.0." + QByteArray::number(index) + "\n");
        const Installation inst = Installation::LoadFrom(places);
        if (c.expected < 0) {
            EXPECT_FALSE(inst.Found());
            // With no file found, Source holds the whole search list, which MissingMessage can
            // then show.
            EXPECT_EQ(inst.Source(), places.join(", "));
            EXPECT_FALSE(inst.TCPServAddr().has_value());
        } else {
            EXPECT_EQ(inst.Source(), places[c.expected]);
            EXPECT_EQ(inst.TCPServAddr(), QString("10.0.0.%1").arg(c.expected));
        }
    }
}

TEST(InstallationPlaces, LoadUsesTheVariableThenTheConfigFolder)
{
    QTemporaryDir dir;
    WriteAll(dir.filePath("cfg/NORVEK/installation.ini"), "[Installation]\nTCPServAddr=10.1.1.1\n");
    WriteAll(dir.filePath("explicit.ini"), "[Installation]\nTCPServAddr=10.2.2.2\n");
    // Set outside the blocks, so the config folder stays the fallback in both.
    ScopedEnv config("XDG_CONFIG_HOME", dir.filePath("cfg").toStdString());
    {
        ScopedEnv file("ZEL_INSTALLATION", dir.filePath("explicit.ini").toStdString());
        EXPECT_EQ(Installation::Load().TCPServAddr(), QString("10.2.2.2"));
    }
    {
        // A variable naming a file that doesn't exist is no error; the search goes on. The program
        // folder comes before the config folder, so this test needs that no installation.ini lies
        // beside the test program.
        ScopedEnv file("ZEL_INSTALLATION", dir.filePath("not-there.ini").toStdString());
        const Installation inst = Installation::Load();
        EXPECT_EQ(inst.Source(), dir.filePath("cfg/NORVEK/installation.ini"));
        EXPECT_EQ(inst.TCPServAddr(), QString("10.1.1.1"));
    }
}

TEST(InstallationValues, WellFormedFileGivesEveryValue)
{
    QTemporaryDir dir;
    WriteAll(dir.filePath("i.ini"), kGoodFile);
    const Installation inst = Installation::LoadFrom({dir.filePath("i.ini")});
    EXPECT_EQ(inst.ProgramModeCode(), QByteArray("975318642"));
    EXPECT_EQ(inst.IdCode1(), QByteArray("QwErTy-IdCode-01"));
    EXPECT_EQ(inst.IdCode2(), QByteArray("ZEL-ID-code-02!!"));
    EXPECT_EQ(inst.HandshakeSeed(0), uint16_t{0xBEEF});
    EXPECT_EQ(inst.HandshakeSeed(1), uint16_t{0x001D});
    // An index without a value gives an empty optional.
    EXPECT_FALSE(inst.HandshakeSeed(2).has_value());
    EXPECT_EQ(inst.TCPServAddr(), QString("192.168.7.21"));
}

TEST(InstallationValues, ValueRules)
{
    struct Case {
        const char* key;
        const char* text;
        bool valid;
    };
    // Several rows sit just beyond a limit: 0x10000 is one more than 16 bits hold. The IdCode
    // ending in \xc3\xa9 has 15 characters but 16 bytes, so counting bytes would let it pass. The
    // row starting with \xd9\xa1 has 32 characters, one of them a digit outside ASCII; its literal
    // is split because a hex escape would swallow the hex digits after it.
    const Case cases[] = {
        {"ProgramModeCode", "000000000", true},
        {"ProgramModeCode", "12345678", false},
        {"ProgramModeCode", "1234567890", false},
        {"ProgramModeCode", "12345678a", false},
        {"IdCode", "0123456789abcdef", true},                  // 16 characters: taken as they are
        {"IdCode", "00112233445566778899AABBCCDDEEFF", true},  // 32 hex digits
        {"IdCode", "0123456789abcde", false},
        {"IdCode", "00112233445566778899AABBCCDDEEFG", false},
        {"IdCode", "0123456789abcd\xc3\xa9", false},  // not ASCII
        {"IdCode", "0123456789abcdef0", false},
        {"HandshakeSeed", "0x0", true},
        {"HandshakeSeed", "0XFFFF", true},
        {"HandshakeSeed", "FFFF", false},
        {"HandshakeSeed", "0x", false},
        {"HandshakeSeed", "0x10000", false},
        {"HandshakeSeed", "0x12G4", false},
        {"HandshakeSeed", "0x\xef\xbc\x91\xef\xbc\x92", false},  // full-width digits
        {"IdCode",
         "\xd9\xa1"
         "0112233445566778899AABBCCDDEEFF",
         false},  // an Arabic-Indic one
        {"TCPServAddr", "0.0.0.0", true},
        {"TCPServAddr", "255.255.255.255", true},
        {"TCPServAddr", "256.1.1.1", false},
        {"TCPServAddr", "1.2.3", false},
        {"TCPServAddr", "1.2.3.+4", false},
        {"TCPServAddr", "reader.local", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString key = c.key;
        bool valid = false;
        // The keys here name a kind of value, so IdCode stands for both IdCode1 and IdCode2. The
        // last branch takes any other key, so a misspelt one in a new row would be tested as an
        // address.
        if (key == "ProgramModeCode")
            valid = ParseProgramModeCode(text).has_value();
        else if (key == "IdCode")
            valid = ParseIdCode(text).has_value();
        else if (key == "HandshakeSeed")
            valid = ParseHandshakeSeed(text).has_value();
        else
            valid = ParseIpv4Address(text).has_value();
        EXPECT_EQ(valid, c.valid) << c.key << " = " << c.text;
    }
    // Hex digits are decoded to 16 bytes, not kept as text. toHex writes lower case, so the result
    // differs from the input in letter case alone.
    EXPECT_EQ(ParseIdCode("00112233445566778899AABBCCDDEEFF")->toHex(), "00112233445566778899aabbccddeeff");
}

TEST(InstallationValues, MissingOrMalformedNamesKeyAndPlacesButNeverTheValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("i.ini");
    // Three states in one file: ProgramModeCode has eight digits instead of nine, IdCode1 has 16
    // characters and is valid, and IdCode2 is absent.
    WriteAll(path, "[Installation]\nProgramModeCode=97531864\nIdCode1=SECRETSECRETSECR\n");
    const Installation inst = Installation::LoadFrom({dir.filePath("none.ini"), path});

    EXPECT_FALSE(inst.ProgramModeCode().has_value());
    EXPECT_FALSE(inst.IdCode2().has_value());
    EXPECT_TRUE(inst.IdCode1().has_value());
    for (const QString key : {"ProgramModeCode", "IdCode2"}) {
        const QString message = inst.MissingMessage(key);
        // Once a file has been found, the message names that file alone; none.ini, tried before
        // it, is left out.
        EXPECT_EQ(message, "installation value " + key + " is missing or malformed (looked in: " + path + ")");
    }
    EXPECT_FALSE(inst.MissingMessage("ProgramModeCode").contains("97531864"));
    // Even for a valid value the message must not reveal what was read.
    EXPECT_FALSE(inst.MissingMessage("IdCode1").contains("SECRET"));

    const Installation none = Installation::LoadFrom({dir.filePath("x.ini"), dir.filePath("y.ini")});
    EXPECT_EQ(none.MissingMessage("HandshakeSeed0"),
              "installation value HandshakeSeed0 is missing or malformed (looked in: " + dir.filePath("x.ini") + ", " +
                  dir.filePath("y.ini") + ")");
}

}  // namespace
