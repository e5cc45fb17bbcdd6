// zel-reader-sim through a real pseudo-terminal: a small client runs a whole boot-mode
// session and a whole chip session against it and checks the state it reports.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <iostream>

#include "common/crc16.h"
#include "sim/model/boot_packet_rules.h"
#include "sim/model/sha256.h"
#include "sim/model/standin_layout.h"
#include "sim/model/wire_frames.h"
#include "tests/support/sim_client_test.h"

namespace zel {
namespace {

using sim::Bytes;

// Plays the host's side of the line frame by frame and compares each reply, then the simulator's
// final report, with values worked out here. A boot session has a fixed order: access code, change
// to 19200, agreement on 115200, ID codes if asked for, then erasing and programming. A chip
// session unlocks first, then begins, writes and ends. Tests that write keep their own copy of the
// bytes, so the hashes in the report can be checked against it. StopSim ends the simulator and
// returns that report, so it comes after the last exchange.
const Bytes kAccepted = {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D};
const Bytes kRomVersionRequest = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
const Bytes kChipVersionRequest = {0x02, 0x00, 0x55, 0x02, 0x90, 0x00, 0x03, 0xEC, 0x0D};
// Differs from the mode set used in the line fault test in two data bytes, which are 00 00 here
// and 08 01 there.
const Bytes kChipDousa = {0x02, 0x00, 0x4E, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x5A, 0x0D};
const Bytes kReaderRestart = {0x02, 0x00, 0x4E, 0x01, 0x9D, 0x03, 0xF1, 0x0D};
// The same command byte 9D as the reader's restart; only the letter, 55 for 4E, and with it the
// check byte differ.
const Bytes kChipRestart = {0x02, 0x00, 0x55, 0x01, 0x9D, 0x03, 0xF8, 0x0D};

// Callers pass 5 for a ROM version reply and 6 for a chip version reply, which has an extra 00
// before its text. A short reply gives a marker, so the comparison fails without reading past the
// end.
std::string Text(const Bytes& reply, std::size_t from, std::size_t count = 9)
{
    if (reply.size() < from + count) return "(short reply)";
    return std::string(reply.begin() + static_cast<std::ptrdiff_t>(from),
                       reply.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes ProgramModeFrame(const std::string& code)
{
    Bytes data = {0x9B};
    data.insert(data.end(), code.begin(), code.end());
    return sim::BuildReaderFrame(0x4E, data);
}

// 240 KiB of firmware: the version text at its address, a pattern, and every fifth
// 256-byte block left erased.
Bytes TestRomImage()
{
    // Starts as erased flash, so whatever is not filled below stays FF. The size must be a
    // multiple of 256, since EraseAndProgram cuts the image into whole blocks.
    Bytes image(standin::kRxCrcAreaSize, 0xFF);
    // Leaves out blocks 3, 8, 13 and so on, which gives the programming loop blocks to skip.
    for (std::size_t i = 0; i < image.size(); ++i)
        if ((i / 256) % 5 != 3) image[i] = static_cast<uint8_t>((i * 131) >> 3);
    // Turns the flash address into an offset in the image. The text is copied last so that the
    // pattern cannot overwrite it.
    const std::size_t at = standin::kRomVersionAddress - standin::kRxFlashStart;
    std::copy(standin::kRomVersionText.begin(), standin::kRomVersionText.end(),
              image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
}

class SimPty : public test::SimClientTest {
protected:
    // The boot-mode set-up as the updater runs it, up to the programming/erasure state.
    void BootSetUp(bool expectIdCode)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(Ask(ProgramModeFrame(sim_->Installation().programModeCode), 7), kAccepted);
        // Still at 115200: the boot program listens at 19200 now, so this is garbage.
        ASSERT_TRUE(Ask({0x55}, 1, 200).empty());
        ASSERT_TRUE(client_.SetBaud(19200));
        // Sent one by one; a single answering byte is enough to go on.
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(client_.Write({0x00}));
        ASSERT_FALSE(client_.Read(1, 1000).empty());
        ASSERT_EQ(Ask({0x55}, 1), Bytes{0xE6});
        ASSERT_EQ(Ask(sim::SizedBootPacket(0x10, Bytes{'8', 'a', '0', '2'}), 1), Bytes{0x46});
        ASSERT_EQ(Ask({0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31}, 1), Bytes{0x06});
        // Only after the 06 has arrived at the old speed may the client switch.
        ASSERT_TRUE(client_.SetBaud(115200));
        ASSERT_EQ(Ask({0x06}, 1), Bytes{0x06});
        // The reply to 40 shows the protection: 06 means the boot program is ready, 16 that it
        // wants an ID code first.
        if (!expectIdCode) {
            ASSERT_EQ(Ask({0x40}, 1), Bytes{0x06});
            return;
        }
        ASSERT_EQ(Ask({0x40}, 1), Bytes{0x16});
        const std::string& first = sim_->Installation().idCode1;
        const std::string& second = sim_->Installation().idCode2;
        // The first code must be refused, with E0 61, so that the second is shown to be the one
        // that opens the boot program.
        ASSERT_EQ(Ask(sim::SizedBootPacket(0x60, Bytes(first.begin(), first.end())), 2), (Bytes{0xE0, 0x61}));
        ASSERT_EQ(Ask(sim::SizedBootPacket(0x60, Bytes(second.begin(), second.end())), 1), Bytes{0x06});
    }

    // Hands the count back through a reference, because the ASSERT macros need a function that
    // returns void. The order is fixed: blank check, erasing, end of erasing, then programming and
    // its end.
    void EraseAndProgram(const Bytes& image, int& programmed)
    {
        const Bytes blank = Ask({0x4D}, 2);
        ASSERT_EQ(blank.size(), 2u) << "the old firmware is there, so the area is not blank";
        ASSERT_NE(blank[0], 0x06);
        ASSERT_EQ(Ask({0x48}, 1), Bytes{0x06});
        // 120 blocks of 0x800 bytes make 240 KiB, the whole image; the last begins at offset
        // 0x3B800.
        for (uint32_t block = 0; block < 120; ++block) {
            const uint32_t a = standin::kRxFlashStart + block * 0x800;
            // The address goes out with its high byte first.
            const Bytes address = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
            ASSERT_EQ(Ask(sim::SizedBootPacket(0x59, address), 1), Bytes{0x06}) << block;
        }
        // The address FFFFFFFF closes the erasing; only then is programming opened with 43.
        ASSERT_EQ(Ask(sim::SizedBootPacket(0x59, Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 1), Bytes{0x06});
        ASSERT_EQ(Ask({0x43}, 1), Bytes{0x06});
        programmed = 0;
        for (std::size_t off = 0; off < image.size(); off += 256) {
            const Bytes block(image.begin() + static_cast<std::ptrdiff_t>(off),
                              image.begin() + static_cast<std::ptrdiff_t>(off + 256));
            // Erased flash already reads FF, so such a block needs no packet. It is not counted
            // either, as the report counts the packets sent.
            if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; })) continue;
            ASSERT_EQ(Ask(sim::ProgramPacket(standin::kRxFlashStart + static_cast<uint32_t>(off), block), 1),
                      Bytes{0x06})
                << off;
            ++programmed;
        }
        ASSERT_EQ(Ask(sim::ProgramPacket(sim::kEndAddress, {}), 1), Bytes{0x06});
    }

    // ReadParam (0xFF) and the answer from the seed of the given mode.
    Bytes Unlock(int mode)
    {
        const Bytes offer = Ask({0x02, 0x00, 0x4F, 0x02, 0x74, 0xFF, 0x03, 0xC9, 0x0D}, 11);
        // The empty result fails the caller's comparison with kAccepted and keeps the reads at 6
        // and 7 in bounds.
        if (offer.size() != 11) return {};
        const std::string& code = sim_->Installation().programModeCode;
        Bytes buffer(code.begin(), code.end());
        // The checksum runs over the nine code bytes followed by the two bytes the reader offered,
        // in the order they came.
        buffer.push_back(offer[6]);
        buffer.push_back(offer[7]);
        // The frame does not name the mode. The simulator reports it in handshakeModes, and the
        // seed is all that differs here.
        const uint16_t seed = mode == 0 ? sim_->Installation().handshakeSeed0 : sim_->Installation().handshakeSeed1;
        const uint16_t answer = HandshakeCrc(seed, buffer.data(), buffer.size());
        // The answer goes out low byte first, the other way round from the CRC of a chip frame.
        return Ask(sim::BuildReaderFrame(0x4E, {0x74, 0xFF, uint8_t(answer & 0xFF), uint8_t(answer >> 8)}), 7);
    }

    // A chip reply is 9 bytes here; it must be a whole, correctly closed chip frame.
    void ExpectChipReply(const Bytes& reply)
    {
        // Fatal, since the checks below read up to index 8.
        ASSERT_EQ(reply.size(), 9u);
        EXPECT_EQ(reply[0], 0xBB);
        EXPECT_EQ(reply[6], 0x7E);
        // Covers bytes 1 to 6: the leading BB is left out, the closing 7E is included.
        const uint16_t crc = ChipFrameCrc(reply.data() + 1, 6);
        EXPECT_EQ(reply[7], crc >> 8);
        EXPECT_EQ(reply[8], crc & 0xFF);
    }
};

TEST_F(SimPty, AWholeBootModeSessionWritesTheFlashAndTheNewVersionRuns)
{
    StartSim();
    ASSERT_EQ(Text(Ask(kRomVersionRequest, 17), 5), "2.05R231 ");
    BootSetUp(false);
    const Bytes image = TestRomImage();
    int programmed = 0;
    EraseAndProgram(image, programmed);
    const uint16_t crc = ImageCrc(image.data(), image.size());
    // Asked before the restart, while the boot program still answers; the CRC comes high byte
    // first.
    EXPECT_EQ(Ask({0x9F}, 3), (Bytes{0x9F, uint8_t(crc >> 8), uint8_t(crc & 0xFF)}));
    ASSERT_EQ(Ask({0x9D}, 1), Bytes{0x9D});
    ASSERT_TRUE(client_.SetBaud(115200));
    // The new text is read from the flash just written, so this fails if the version block was
    // lost.
    EXPECT_EQ(Text(Ask(kRomVersionRequest, 17), 5), "2.10R231 ");

    const QJsonObject state = StopSim();
    Bytes flash = image;
    // The flash is larger than the image, and the hash covers all of it, so the rest must still be
    // erased. The CRC above covers the image alone.
    flash.resize(standin::kRxFlashSize, 0xFF);
    EXPECT_EQ(state["flash"].toObject()["crc"].toInt(), crc);
    EXPECT_EQ(state["flash"].toObject()["sha256"].toString().toStdString(), sim::Sha256Hex(flash.data(), flash.size()));
    EXPECT_EQ(state["mode"].toString(), "reader");
    EXPECT_EQ(state["romVersion"].toString(), "2.10R231 ");
    const QJsonObject boot = state["counts"].toObject()["boot"].toObject();
    EXPECT_EQ(boot["eraseBlock"].toInt(), 120);
    EXPECT_EQ(boot["program"].toInt(), programmed);
    EXPECT_EQ(boot["programEnd"].toInt(), 1);
    EXPECT_EQ(boot["restart"].toInt(), 1);
    EXPECT_EQ(state["counts"].toObject()["reader"].toObject()["EnterProgramMode"].toInt(), 1);
    EXPECT_EQ(state["garbageBytes"].toInt(), 1) << "the 0x55 sent at 115200";
    EXPECT_EQ(state["bootEntries"].toInt(), 1);
}

// The report names which code was accepted and does not show the codes themselves.
TEST_F(SimPty, AProtectedBootProgramTakesOnlyTheSecondIdCode)
{
    StartSim({"--fault-id-code-required"});
    BootSetUp(true);
    const QJsonObject state = StopSim();
    EXPECT_EQ(state["idCodesTried"].toArray(), (QJsonArray{"rejected", "IdCode2"}));
    EXPECT_TRUE(state["faultsConfigured"].toArray().contains("idCodeRequired"));
}

TEST_F(SimPty, AWholeChipSessionWritesTheChipAndTheNewVersionRunsAfterTheRestart)
{
    StartSim();
    ASSERT_EQ(Ask(kChipDousa, 7), kAccepted);
    // Programs may close and reopen the port; the line stays.
    client_.Close();
    ASSERT_TRUE(client_.Open(sim_->LinkPath(), 115200));
    ASSERT_EQ(Unlock(0), kAccepted);
    // A mirror of what the chip should hold; bytes that are never written must stay FF for the
    // hash to match.
    Bytes memory(standin::kChipMemorySize, 0xFF);
    ExpectChipReply(Ask({0xBB, 0x00, 0xB1, 0x00, 0x00, 0x7E, 0x09, 0x30}, 9));
    // 0x800 / 128 = 16 bursts, each with a two-byte address, high byte first, and 128 data bytes.
    for (uint32_t address = 0; address < 0x800; address += 128) {
        Bytes payload = {uint8_t(address >> 8), uint8_t(address & 0xFF)};
        for (uint32_t i = 0; i < 128; ++i) {
            const uint32_t at = address + i;
            // The version text is put in here only, so its address has to lie below 0x800, the
            // part written in bursts.
            const bool version =
                at >= standin::kChipVersionAddress && at < standin::kChipVersionAddress + standin::kVersionTextLength;
            memory[at] =
                version ? uint8_t(standin::kChipVersionText[at - standin::kChipVersionAddress]) : uint8_t(at * 13 + 5);
            payload.push_back(memory[at]);
        }
        ExpectChipReply(Ask(sim::BuildChipFrame(sim::kChipTypeBurst, sim::kChipCodeBegin, payload), 9));
    }
    // The remaining 0x40 bytes go out as four blocks of 16 with a frame type of their own.
    for (uint32_t address = 0x800; address < 0x840; address += 16) {
        Bytes data(16);
        for (uint32_t i = 0; i < 16; ++i) data[i] = memory[address + i] = uint8_t(address + i * 3);
        ExpectChipReply(Ask(sim::BuildChipBlockFrame(uint16_t(address), data), 9));
    }
    ExpectChipReply(Ask({0xBB, 0x00, 0x08, 0x00, 0x00, 0x7E, 0x0B, 0x96}, 9));
    ASSERT_TRUE(client_.Write(kReaderRestart));
    // The restart gets its own longer wait of 2000 ms for the reply.
    ASSERT_EQ(client_.Read(7, 2000), kAccepted);
    EXPECT_EQ(Text(Ask(kChipVersionRequest, 18), 6), "2.10CHIP ");

    const QJsonObject state = StopSim();
    EXPECT_EQ(state["chip"].toObject()["sha256"].toString().toStdString(),
              sim::Sha256Hex(memory.data(), memory.size()));
    EXPECT_EQ(state["chipVersion"].toString(), "2.10CHIP ");
    EXPECT_EQ(state["handshakeModes"].toArray(), QJsonArray{0});
    const QJsonObject reader = state["counts"].toObject()["reader"].toObject();
    EXPECT_EQ(reader["WriteChipBurst"].toInt(), 16);
    EXPECT_EQ(reader["WriteChipBlock"].toInt(), 4);
    EXPECT_EQ(reader["BeginChipWrite"].toInt(), 1);
    EXPECT_EQ(reader["EndChipWrite"].toInt(), 1);
    // Closing and reopening the port at the start must not have put stray bytes on the line.
    EXPECT_EQ(state["garbageBytes"].toInt(), 0);
}

// After the restart that got no answer the reader takes the answer built from the other seed, and
// after the answered restart the first seed works again, hence 0, 1, 0 in the report.
TEST_F(SimPty, AnUnansweredFirstChipRestartLeadsToTheLongUnlock)
{
    StartSim({"--fault-no-first-chip-restart"});
    ASSERT_EQ(Unlock(0), kAccepted);
    EXPECT_TRUE(Ask(kChipRestart, 7, 300).empty());
    ASSERT_EQ(Unlock(1), kAccepted);
    EXPECT_EQ(Ask(kChipRestart, 7), kAccepted);
    ASSERT_EQ(Unlock(0), kAccepted);
    const QJsonObject state = StopSim();
    EXPECT_EQ(state["handshakeModes"].toArray(), (QJsonArray{0, 1, 0}));
    EXPECT_EQ(state["faultsInjected"].toArray(), QJsonArray{"firstChipRestartUnanswered"});
}

TEST_F(SimPty, TheLineGoesAwayAfterTheGivenReply)
{
    StartSim({"--fault-hangup-after", "1"});
    EXPECT_EQ(Text(Ask(kRomVersionRequest, 17), 5), "2.05R231 ");
    ASSERT_TRUE(client_.Write(kRomVersionRequest));
    EXPECT_TRUE(client_.WaitForHangUp(30000));  // ends at the hang-up; generous for a loaded machine
    test::PtyClient again;
    EXPECT_FALSE(again.Open(sim_->LinkPath(), 115200)) << "the device behind the link is gone";
    // The simulator outlives its line: it can still be stopped and report.
    const QJsonObject state = StopSim();
    EXPECT_TRUE(state["line"].toObject()["hungUp"].toBool());
}

// Lower bounds only: the stand-in may never be faster than the wire, whatever the load.
TEST_F(SimPty, PacedAndSplitRepliesTakeTheirTime)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* flag;
        std::chrono::microseconds atLeast;
    };
    // Paced: 9 request and 17 reply bytes of 10 bits at 115200 bit/s. Split: 17 bytes 300 us apart.
    const Case cases[] = {{"--pace", std::chrono::microseconds(26 * 10 * 1000000 / 115200)},
                          {"--fault-split", std::chrono::microseconds(17 * 300)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        StartSim({c.flag});
        const auto start = Clock::now();
        EXPECT_EQ(Text(Ask(kRomVersionRequest, 17), 5), "2.05R231 ");
        EXPECT_GE(Clock::now() - start, c.atLeast);
        StopSim();
    }
}

TEST_F(SimPty, TheStateTimesTheFirstByteAndTheClientsTurnarounds)
{
    // System clock, because the simulator reports epoch times from its own process; a steady clock
    // has no agreed starting point to compare with.
    const auto epochUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    StartSim({"--pace"});
    // Taken after the start and before the first request, so the first input cannot be earlier.
    const auto before = epochUs();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Text(Ask(kRomVersionRequest, 17), 5), "2.05R231 ");
    const auto after = epochUs();
    const QJsonObject line = StopSim()["line"].toObject();
    // The first request starts nothing to turn around from; each later one ends a turnaround.
    EXPECT_EQ(line["turnarounds"].toInt(), 2);
    // The turnarounds lie between the requests, so their sum must be less than the whole span.
    EXPECT_LT(line["turnaroundUs"].toDouble(), double(after - before));
    // Read as double: epoch microseconds do not fit an int, but lie below 2^53 and so stay exact.
    EXPECT_GE(line["firstInputEpochUs"].toDouble(), double(before));
    EXPECT_LE(line["firstInputEpochUs"].toDouble(), double(after));
    // Paced, every reply byte is due at its time on the wire and handed over then.
    EXPECT_GE(line["handovers"].toInt(), 3);
    EXPECT_LT(line["replyLateUs"].toDouble(), double(after - before));
}

TEST_F(SimPty, FaultsOfTheLineAreVisibleToAClient)
{
    StartSim({"--fault-noise", "4", "--fault-no-first-dousa"});
    const Bytes dousa = {0x02, 0x00, 0x4E, 0x07, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x03, 0x63, 0x0D};
    EXPECT_TRUE(Ask(dousa, 7, 300).empty());
    // Four noise bytes and the seven of the reply.
    const Bytes reply = Ask(dousa, 11);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), kAccepted);
    const QJsonObject state = StopSim();
    // Four and not eight: the request that got no answer brought no noise either. It does count as
    // taken, so the mode sets below are 2.
    EXPECT_EQ(state["noiseBytesSent"].toInt(), 4);
    EXPECT_EQ(state["counts"].toObject()["reader"].toObject()["DousaModeSet"].toInt(), 2);
}

// Not a timed assertion: prints what one round trip through the pty costs unpaced.
TEST_F(SimPty, RoundTripBenchmark)
{
    StartSim();
    constexpr int kRounds = 1000;
    const auto start = std::chrono::steady_clock::now();
    int answered = 0;
    // Adds 1 only for a full reply. A round that timed out would spoil the average, so all 1000
    // have to succeed.
    for (int i = 0; i < kRounds; ++i) answered += Ask(kRomVersionRequest, 17).size() == 17;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answered, kRounds);
    const double microseconds = std::chrono::duration<double, std::micro>(elapsed).count() / kRounds;
    std::cout << "zel-reader-sim round trip (ROM version, unpaced): " << microseconds << " us\n";
    // Puts the figure into the test report too, where it can be compared between runs.
    RecordProperty("round_trip_us", std::to_string(microseconds));
    StopSim();
}

}  // namespace
}  // namespace zel
