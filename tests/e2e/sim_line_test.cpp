// zel-reader-sim's line options through a real pseudo-terminal: the transcript of a short
// session, replies held as a USB-serial adapter holds them, and the command line as the
// process answers it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/boot_packet_rules.h"
#include "sim/model/wire_frames.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_client_test.h"

namespace zel {
namespace {

using sim::Bytes;
using test::Hex;

// Checks the simulator from outside, by the bytes on its line, its transcript file, its final
// report and its exit codes. The SimLine tests start it through the shared client fixture, ask and
// wait for a set number of reply bytes, then stop it and compare what it reports. RunSim goes
// without that fixture and runs the program with bare arguments until it ends by itself. Expected
// transcripts and hold counts are written out in full, so a change to the frames, the fixture's
// codes or the adapter's buffer size shows up here.
const Bytes kRomVersionRequest = Hex("02 00 4F 02 90 00 03 E6 0D");
// 17 bytes: five of header, the nine characters "2.05R231 " and three to close. The check byte 9C
// is the low byte of the sum 29C.
const Bytes kRomVersionReply = Hex("02 00 30 0A 90 32 2E 30 35 52 32 33 31 20 03 9C 0D");
const Bytes kAccepted = Hex("02 00 30 00 03 35 0D");

// The command byte goes in front of the code, so it counts towards the length: nine digits give
// 0A.
Bytes ProgramModeFrame(const std::string& code)
{
    Bytes data(code.begin(), code.end());
    data.insert(data.begin(), sim::kCodeProgramMode);
    return sim::BuildReaderFrame(sim::kLetterN, data);
}

// The packet builder adds the length and the check byte, so a 16-byte code makes a packet of 19
// bytes.
Bytes IdCodePacket(const std::string& code)
{
    return sim::SizedBootPacket(sim::boot_cmd::kIdCode, Bytes(code.begin(), code.end()));
}

class SimLine : public test::SimClientTest {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string TranscriptPath() const { return dir_.filePath(QStringLiteral("line.txt")).toStdString(); }

    // Returns a marker text when the file cannot be opened, so the comparison fails with a
    // readable reason.
    std::string Transcript() const
    {
        QFile file(QString::fromStdString(TranscriptPath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(no transcript)";
    }

    QTemporaryDir dir_;
};

// Every step waits for its reply before the next is sent, so the order of the lines is fixed.
TEST_F(SimLine, TheTranscriptHoldsEveryByteOfASessionWithTheSecretsMasked)
{
    StartSim({"--fault-id-code-required", "--transcript", TranscriptPath()});
    const test::SimInstallation& values = sim_->Installation();
    // The second argument is the number of reply bytes to wait for; a wrong number would upset the
    // order of the lines.
    ASSERT_EQ(Ask(kRomVersionRequest, 17), kRomVersionReply);
    // The bytes behind the command reach a boot program that listens at 19200 already: they
    // are garbage, and the access code in them is masked all the same.
    Bytes programMode = ProgramModeFrame(values.programModeCode);
    // One stray byte and a second whole frame go out in the same write as the real command, so the
    // transcript shows all of them on one line.
    programMode.push_back(0x55);
    const Bytes again = ProgramModeFrame(values.programModeCode);
    programMode.insert(programMode.end(), again.begin(), again.end());
    ASSERT_EQ(Ask(programMode, 7), kAccepted);
    // The acknowledgement still came at 115200; from here the boot program listens at 19200, so
    // the client must follow before it sends the zeros.
    ASSERT_TRUE(client_.SetBaud(19200));
    ASSERT_EQ(Ask(Bytes(8, 0x00), 1), Hex("00"));
    ASSERT_EQ(Ask(Hex("55"), 1), Hex("E6"));
    // A sized boot packet closes with the byte that brings its sum to a multiple of 256: 10 + 04 +
    // 38 + 61 + 30 + 32 = 10F, and F1 makes it 200.
    ASSERT_EQ(Ask(sim::SizedBootPacket(0x10, Bytes{'8', 'a', '0', '2'}), 1), Hex("46"));
    ASSERT_EQ(Ask(Hex("3F 07 04 80 00 00 02 02 01 31"), 1), Hex("06"));
    // The speed changes only after the 06 has been read at 19200; the next 06 is already exchanged
    // at the new speed.
    ASSERT_TRUE(client_.SetBaud(115200));
    ASSERT_EQ(Ask(Hex("06"), 1), Hex("06"));
    // 16 instead of 06 means that an ID code is wanted, which the start flag brought about.
    ASSERT_EQ(Ask(Hex("40"), 1), Hex("16"));
    // The first code is turned down with two bytes and the second taken with one, so the expected
    // lengths differ.
    ASSERT_EQ(Ask(IdCodePacket(values.idCode1), 2), Hex("E0 61"));
    ASSERT_EQ(Ask(IdCodePacket(values.idCode2), 1), Hex("06"));
    const QJsonObject state = StopSim();
    // The stray 55 and the 17 bytes of the second program-mode frame: 1 + 17 = 18.
    EXPECT_EQ(state["garbageBytes"].toInt(), 18);

    // Length 10 hex is 16 code bytes; with the check byte, which is masked here as well, that
    // makes 17 pairs of stars.
    std::string masked = "> 115200 60 10";
    for (int i = 0; i < 17; ++i) masked += " **";
    masked += "\n";
    // Lines change with direction and speed. The check byte CC of the access code frame is not
    // masked, so this text holds only while the nine digits of the fixture's code add up to 36.
    EXPECT_EQ(Transcript(),
              "> 115200 02 00 4F 02 90 00 03 E6 0D\n"
              "< 115200 02 00 30 0A 90 32 2E 30 35 52 32 33 31 20 03 9C 0D\n"
              "> 115200 02 00 4E 0A 9B ** ** ** ** ** ** ** ** ** 03 CC 0D 55 "
              "02 00 4E 0A 9B ** ** ** ** ** ** ** ** ** 03 CC 0D\n"
              "< 115200 02 00 30 00 03 35 0D\n"
              "> 19200 00 00 00 00 00 00 00 00\n"
              "< 19200 00\n"
              "> 19200 55\n"
              "< 19200 E6\n"
              "> 19200 10 04 38 61 30 32 F1\n"
              "< 19200 46\n"
              "> 19200 3F 07 04 80 00 00 02 02 01 31\n"
              "< 19200 06\n"
              "> 115200 06\n"
              "< 115200 06\n"
              "> 115200 40\n"
              "< 115200 16\n" +
                  masked + "< 115200 E0 61\n" + masked + "< 115200 06\n");
}

// The counts show how the replies were lumped; the time only ever as a lower bound.
TEST_F(SimLine, TheAdapterHoldsRepliesUntilItsTimerRunsOutOrItsBufferIsFull)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        std::vector<std::string> flags;
        std::size_t replyBytes;
        int holds;
        int largestHoldBytes;
        // Serves twice, as the lower bound for the time and as the latency the simulator must
        // report, so it has to equal the flag's value in each case.
        std::chrono::milliseconds atLeast;
    };
    // Pacing changes no count: even 77 bytes of 10 bits take only about 6.7 ms at 115200 bit/s,
    // well inside the 60 ms.
    const Case cases[] = {
        {{"--adapter-latency-ms", "60"}, 17, 1, 17, std::chrono::milliseconds(60)},
        {{"--adapter-latency-ms", "60", "--pace"}, 17, 1, 17, std::chrono::milliseconds(60)},
        // 60 noise bytes and the reply: a full buffer at once, the other 15 bytes later.
        {{"--adapter-latency-ms", "60", "--fault-noise", "60"}, 77, 2, 62, std::chrono::milliseconds(60)},
        {{"--adapter-latency-ms", "60", "--fault-noise", "60", "--pace"}, 77, 2, 62, std::chrono::milliseconds(60)},
        {{"--adapter-latency-ms", "0"}, 17, 0, 0, std::chrono::milliseconds(0)},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& f : c.flags) what += f + " ";
        SCOPED_TRACE(what);
        StartSim(c.flags);
        const auto start = Clock::now();
        const Bytes reply = Ask(kRomVersionRequest, c.replyBytes);
        const auto took = Clock::now() - start;
        // Has to be fatal, because the next check steps back 17 bytes from the end.
        ASSERT_EQ(reply.size(), c.replyBytes);
        EXPECT_EQ(Bytes(reply.end() - 17, reply.end()), kRomVersionReply) << "whole and in order";
        EXPECT_GE(took, c.atLeast);
        const QJsonObject adapter = StopSim()["adapter"].toObject();
        EXPECT_EQ(adapter["latencyMs"].toInt(), c.atLeast.count());
        EXPECT_EQ(adapter["holds"].toInt(), c.holds);
        // Each reply byte passes through a hold, so with noise the total is 62 + 15 = 77; with a
        // latency of 0 nothing is held.
        EXPECT_EQ(adapter["heldBytes"].toInt(), c.holds ? static_cast<int>(c.replyBytes) : 0);
        EXPECT_EQ(adapter["largestHoldBytes"].toInt(), c.largestHoldBytes);
        // With two holds the longest is the second: the first leaves as soon as 62 bytes are in,
        // the other 15 wait for the timer.
        if (c.holds > 0)
            EXPECT_GE(adapter["longestHoldMs"].toDouble(), double(c.atLeast.count()));
        else
            EXPECT_EQ(adapter["longestHoldMs"].toDouble(), 0.0);
    }
}

struct Ran {
    // Stays -1 when the program did not start, did not end in time or crashed, so it matches none
    // of the expected codes.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Blocks until the program has ended, so the arguments must make it stop by itself; a simulator
// that began to serve its line would run into the 10 second limit.
Ran RunSim(const QStringList& args)
{
    QProcess sim;
    // Not the folders of a fixture that ran before: only the arguments count.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZEL_INSTALLATION"));
    env.remove(QStringLiteral("ZEL_COM_DIR"));
    sim.setProcessEnvironment(env);
    // ZEL_BIN_DIR has to name the folder of the built programs.
    sim.start(QString::fromLocal8Bit(qgetenv("ZEL_BIN_DIR")) + QStringLiteral("/zel-reader-sim"), args);
    Ran ran;
    if (!sim.waitForStarted() || !sim.waitForFinished(10000)) {
        sim.kill();
        sim.waitForFinished();
        // ADD_FAILURE, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        ADD_FAILURE() << "zel-reader-sim did not run and end";
        return ran;
    }
    ran.exitCode = sim.exitStatus() == QProcess::NormalExit ? sim.exitCode() : -1;
    ran.out = sim.readAllStandardOutput().toStdString();
    ran.err = sim.readAllStandardError().toStdString();
    return ran;
}

TEST(SimCommandLine, VersionHelpAndRefusals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Ran version = RunSim({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The test and the simulator must be built with the same ZEL_FILE_VERSION.
    EXPECT_EQ(version.out, std::string("zel-reader-sim ") + ZEL_FILE_VERSION + "\n");

    const Ran help = RunSim({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--adapter-latency-ms N"), std::string::npos);

    struct Case {
        QStringList args;
        std::string message;
    };
    const QString ports = dir.path();
    // 1001 is one past the upper limit and -5 lies below the lower one. The last row has valid
    // options and fails only on a folder that does not exist.
    const Case refused[] = {
        {{QStringLiteral("--no-such-flag")}, "unknown argument --no-such-flag (see --help)"},
        {{QStringLiteral("--com-dir"), ports, QStringLiteral("--adapter-latency-ms"), QStringLiteral("1001")},
         "--adapter-latency-ms expects a whole number from 0 to 1000 (see --help)"},
        {{QStringLiteral("--com-dir"), ports, QStringLiteral("--adapter-latency-ms=-5")},
         "--adapter-latency-ms expects a whole number from 0 to 1000 (see --help)"},
        {{QStringLiteral("--com-dir"), ports, QStringLiteral("--transcript"),
          ports + QStringLiteral("/no/such/folder/t.txt")},
         "cannot write the transcript file " + (ports + QStringLiteral("/no/such/folder/t.txt")).toStdString()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Ran ran = RunSim(c.args);
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_EQ(ran.err, "zel-reader-sim: " + c.message + "\n");
        // Refusals go to the error stream alone.
        EXPECT_EQ(ran.out, "");
    }
    // Also shows that the missing transcript folder was not created along the way.
    EXPECT_TRUE(QDir(ports).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "no port link was made";
}

}  // namespace
}  // namespace zel
