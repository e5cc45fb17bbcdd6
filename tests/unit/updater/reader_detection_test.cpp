// The detection rule every caller asks by: the frame of each attempt, the verdict on each reply
// (complete, cut short, refused or none) and when the next attempt is due, under the described
// plan and the line's one short attempt.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"
#include "updater/core/reader_detection.h"

namespace {

using zel::reader::Bytes;
using zel::reader::Detection;
using zel::reader::DetectionPlan;
using zel::test::Hex;

const Bytes kAccepted = Hex("02 00 30 01 00 03 36");  // status "0": accepted
const Bytes kRefused = Hex("02 00 31 01 00 03 37");   // any other status
const Bytes kNone{};

TEST(ReaderDetection, EachAttemptSendsTheDetectionFrameAndTheRepliesDecide)
{
    struct Case {
        const char* what;
        DetectionPlan plan;
        std::vector<Bytes> replies;  // one per attempt, in order
        TPortAnswer answer;
        int attempts;  // frames sent until the answer
    };
    const Case cases[] = {
        {"first reply accepts", zel::reader::kDescribedDetection, {kAccepted}, TPortAnswer::Answered, 1},
        {"no reply, then one that accepts",
         zel::reader::kDescribedDetection,
         {kNone, kAccepted},
         TPortAnswer::Answered,
         2},
        {"refused, then accepted", zel::reader::kDescribedDetection, {kRefused, kAccepted}, TPortAnswer::Answered, 2},
        {"nothing twice", zel::reader::kDescribedDetection, {kNone, kNone}, TPortAnswer::Silent, 2},
        {"refused twice", zel::reader::kDescribedDetection, {kRefused, kRefused}, TPortAnswer::Silent, 2},
        // What came before the time ran out is judged as it is: a status byte is enough.
        {"reply cut short after its status", {1, 1000}, {Hex("02 00 30")}, TPortAnswer::Answered, 1},
        {"reply cut short before its status", {1, 1000}, {Hex("02 00")}, TPortAnswer::Silent, 1},
        {"one attempt, nothing", {1, 1000}, {kNone}, TPortAnswer::Silent, 1},
        {"three attempts, the last accepts", {3, 500}, {kNone, kRefused, kAccepted}, TPortAnswer::Answered, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Detection detection(c.plan);
        EXPECT_EQ(detection.ReplyTimeoutMs(), c.plan.replyTimeoutMs);
        std::optional<TPortAnswer> answer;
        int sent = 0;
        for (const Bytes& reply : c.replies) {
            ASSERT_FALSE(answer.has_value()) << "answered before attempt " << sent + 1;
            EXPECT_EQ(detection.NextFrame(), Hex("02 00 4E 07 00 00 00 08 01 00 00 03 63 0D"));
            ++sent;
            EXPECT_EQ(detection.Attempt(), sent);
            answer = detection.Judge(reply);
        }
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(sent, c.attempts);
    }
}

}  // namespace
