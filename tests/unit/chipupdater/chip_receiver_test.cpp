/*
 * Feeds byte streams to ChipReceiver one byte at a time and checks which events, reply status and
 * acknowledgement come out. Streams are written as hex text or built by the frame helpers, then
 * joined where noise or a second reply is wanted. FeedAll passes them to Feed and collects the
 * events. The receiver keeps its parse state, frame buffer and last reply between calls until
 * Reset, so a test can split a frame over several feeds or let one stream run into the next.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "chipupdater/core/chip_frames.h"
#include "chipupdater/core/chip_receiver.h"
#include "tests/support/hex_bytes.h"

namespace {

using zel::chip::ChipReceiver;
using zel::chip::Frame;
using zel::chip::RxEvent;

using zel::test::Hex;

// Puts nothing between the parts, so the receiver has to find each frame start by itself.
Frame Join(std::initializer_list<Frame> parts)
{
    Frame all;
    for (const Frame& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every event other than None, in order.
std::vector<RxEvent> FeedAll(ChipReceiver& rx, const Frame& bytes)
{
    std::vector<RxEvent> events;
    // The receiver is not reset here; a frame left unfinished by one call goes on in the next.
    for (uint8_t b : bytes)
        if (RxEvent e = rx.Feed(b); e != RxEvent::None) events.push_back(e);
    return events;
}

// A chip frame whose length field announces payload bytes.
Frame ChipReply(std::size_t payload)
{
    // An empty chip frame takes 8 bytes, so payload + 8 is the whole length: 1032 gives 1040
    // bytes, which still fits, and 1033 gives 1041, which is abandoned.
    return zel::chip::ChipFrame(zel::chip::kTypeBurst, zel::chip::kCodeBegin, std::vector<uint8_t>(payload, 0x5A));
}

TEST(ChipReceiver, RecognisesRepliesOfBothFamilies)
{
    struct Case {
        const char* name;
        Frame bytes;
        std::vector<RxEvent> events;
        // 2 after an accepted reader reply, 13 after a valid chip reply, 0 when neither came.
        int32_t status;
        // Set by an accepted reader reply and left alone by a chip reply: in the last row the
        // status moves on to 13 while this stays 1.
        int32_t ack;
    };
    // The sum runs from 0x02 to the 0x03: 02 + 00 + 30 + 00 + 03 = 35. The wrong ETX row carries a
    // matching sum, 36, so the 04 alone makes it fail.
    const Frame accepted = Hex("02 00 30 00 03 35 0D");
    const Frame chipEmpty = Hex("BB 00 B1 00 00 7E 09 30");
    // In the row with 0x02 in the noise, the false start reads 02 22 02 00 as a header with length
    // 0. The frame should then end at its seventh byte, but that is 03 and the next is 35, neither
    // a CR, so it is abandoned and the final 0D is noise.
    const Case cases[] = {
        {"accepted reader reply", accepted, {RxEvent::ReaderAccepted}, 2, 1},
        {"reader reply with data", zel::chip::ReaderFrame('0', Hex("74 FF 12 34")), {RxEvent::ReaderAccepted}, 2, 1},
        {"refused reader reply", Hex("02 00 31 00 03 36 0D"), {RxEvent::ReaderRefused}, 0, 0},
        {"wrong checksum", Hex("02 00 30 00 03 36 0D"), {RxEvent::ReaderSumError}, 0, 0},
        {"wrong ETX", Hex("02 00 30 00 04 36 0D"), {RxEvent::ReaderSumError}, 0, 0},
        {"CR one byte late fails the sum test", Hex("02 00 30 00 03 35 AA 0D"), {RxEvent::ReaderSumError}, 0, 0},
        {"no CR at the end or after it", Hex("02 00 30 00 03 35 AA BB"), {RxEvent::Abandoned}, 0, 0},
        {"noise before the reply", Join({Hex("FF 00 55 0D 7E"), accepted}), {RxEvent::ReaderAccepted}, 2, 1},
        {"0x02 in the noise starts a frame that swallows the reply",
         Join({Hex("11 02 22"), accepted}),
         {RxEvent::Abandoned},
         0,
         0},
        {"chip frame without payload", chipEmpty, {RxEvent::ChipValid}, 13, 0},
        {"chip frame with payload", ChipReply(3), {RxEvent::ChipValid}, 13, 0},
        {"chip frame, wrong CRC", Hex("BB 00 B1 00 00 7E 09 31"), {RxEvent::ChipCrcError}, 0, 0},
        {"chip frame without 0x7E", Hex("BB 00 B1 00 00 7F 09 30"), {RxEvent::ChipNoEndMark}, 0, 0},
        {"noise before a chip frame", Join({Hex("00 FF 7E"), chipEmpty}), {RxEvent::ChipValid}, 13, 0},
        {"largest chip frame the buffer holds", ChipReply(1032), {RxEvent::ChipValid}, 13, 0},
        {"chip frame longer than the buffer", ChipReply(1033), {RxEvent::Abandoned}, 0, 0},
        {"reader reply then chip reply",
         Join({accepted, chipEmpty}),
         {RxEvent::ReaderAccepted, RxEvent::ChipValid},
         13,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipReceiver rx;
        EXPECT_EQ(FeedAll(rx, c.bytes), c.events);
        EXPECT_EQ(rx.FReplyStatus, c.status);
        EXPECT_EQ(rx.FAckReceived, c.ack);
        // Whatever the outcome, the receiver is back to hunting for a start byte.
        EXPECT_EQ(rx.FParseState, 0);
    }
}

TEST(ChipReceiver, KeepsTheLastReplyInItsFrameBuffer)
{
    ChipReceiver rx;
    const Frame reply = zel::chip::ReaderFrame('0', Hex("74 FF 12 34"));
    FeedAll(rx, reply);
    // The frame stays readable after its event, until later bytes overwrite it.
    EXPECT_EQ(Frame(rx.FReplyFrame, rx.FReplyFrame + reply.size()), reply);
    EXPECT_TRUE(rx.AckInFrame());

    // A chip reply is a reply, but carries no accepted status at position 2.
    FeedAll(rx, Hex("BB 00 B1 00 00 7E 09 30"));
    EXPECT_EQ(rx.FReplyStatus, zel::chip::kChipReplyValid);
    EXPECT_FALSE(rx.AckInFrame());
}

TEST(ChipReceiver, ResetDropsAPartFrameAndTheLastReply)
{
    ChipReceiver rx;
    FeedAll(rx, Hex("02 00 30 00 03 35 0D"));
    FeedAll(rx, Hex("02 00 30"));
    // Without this, the four bytes fed below would complete 02 00 30 into an accepted reply.
    rx.Reset();
    EXPECT_EQ(rx.FReplyStatus, 0);
    EXPECT_EQ(rx.FAckReceived, 0);
    EXPECT_FALSE(rx.AckInFrame());
    // The rest of the dropped frame is noise to a hunting receiver.
    EXPECT_TRUE(FeedAll(rx, Hex("00 03 35 0D")).empty());
    EXPECT_EQ(rx.FReplyStatus, 0);
    // The next whole reply counts.
    EXPECT_EQ(FeedAll(rx, Hex("02 00 30 00 03 35 0D")), std::vector<RxEvent>{RxEvent::ReaderAccepted});
}

TEST(ChipReceiver, AnyByteStreamStaysInsideTheFrameBuffer)
{
    // Lengths at their largest, with and without CRs: the receiver must never run past
    // its buffer (the sanitizer build catches a stray write).
    ChipReceiver rx;
    // One receiver serves all rounds without Reset, so an unfinished frame of one round meets the
    // bytes of the next.
    for (int round = 0; round < 4; ++round) {
        FeedAll(rx, Hex("02 00 30 FF"));
        // A length of FF makes a 262-byte frame; 4 bytes are in, so 300 more run past its end.
        FeedAll(rx, Frame(300, round % 2 ? 0x0D : 0x41));
        FeedAll(rx, Hex("BB 00 B1 FF FF"));
        FeedAll(rx, Frame(2000, 0x00));
        EXPECT_LE(rx.FFrameIndex, ChipReceiver::kFrameSize);
    }
}

}  // namespace
