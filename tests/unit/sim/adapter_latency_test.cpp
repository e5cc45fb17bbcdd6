// How the stand-in holds its replies as a USB-serial adapter would: the holding rule alone,
// and the whole way of a reply over the wire (paced or not) and through the adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

#include "sim/model/adapter_latency.h"
#include "sim/model/reply_path.h"

namespace zel::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Times in these tests are offsets from this fixed point, so no result depends on a real clock and
// no test has to sleep.
constexpr SteadyClock::time_point kStart{};
SteadyClock::time_point At(microseconds t)
{
    return kStart + t;
}

// Bytes numbered on from `first`, so that the order they come out in shows.
std::vector<uint8_t> Numbered(int first, int count)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
    // The counter is a uint8_t and wraps from 255 to 0; the cases here stay below that, with 117
    // bytes at most.
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(first));
    return bytes;
}

// One call of the adapter and the state expected after it. `out` counts only the bytes this call
// returns, and an empty `deadline` means that nothing is held any more.
struct Step {
    microseconds at;
    int in;   // new bytes arriving at `at`
    int out;  // bytes handed on by then
    std::optional<microseconds> deadline;
};

struct HoldCase {
    const char* what;
    milliseconds latency;
    std::vector<Step> steps;
};

// Bytes are numbered across a case; whatever comes out must be the next ones in order.
void RunHoldCase(const HoldCase& c)
{
    SCOPED_TRACE(c.what);
    AdapterLatency adapter(c.latency);
    int sent = 0;
    int received = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        // With 40 bytes at 0 and 30 more at 5 ms, the second call must return bytes 0 to 61 and
        // keep 62 to 69, which the third call returns at 21 ms.
        const std::vector<uint8_t> out = adapter.Step(At(s.at), Numbered(sent, s.in));
        sent += s.in;
        EXPECT_EQ(out, Numbered(received, s.out));
        // Counts what really came out, not what the table expects, so after a wrong count the
        // later steps are still compared with the bytes next in line.
        received += static_cast<int>(out.size());
        EXPECT_EQ(adapter.Deadline(), s.deadline ? std::optional(At(*s.deadline)) : std::nullopt);
    }
}

TEST(AdapterLatency, HoldsUntilTheTimerRunsOutOrTheBufferIsFull)
{
    const milliseconds n(16);
    // A hold's deadline is the arrival of its first byte plus N: 1000 us + 16 ms gives 17000.
    // Bytes that join later do not move it, so those arriving at 0, 10 and 15 ms all leave at
    // 16000. What remains after a full buffer or an expired hold gets a new deadline, counted from
    // the call that released the others: 5000 + 16000 = 21000.
    const HoldCase cases[] = {
        {"a short reply goes N ms after its first byte",
         n,
         {{microseconds(1000), 17, 0, microseconds(17000)},
          {microseconds(16999), 0, 0, microseconds(17000)},
          {microseconds(17000), 0, 17, std::nullopt}}},
        {"a full buffer goes at once",
         n,
         {{microseconds(0), static_cast<int>(kAdapterBufferBytes), static_cast<int>(kAdapterBufferBytes),
           std::nullopt}}},
        {"past a full buffer the rest starts a new hold",
         n,
         {{microseconds(0), 100, 62, microseconds(16000)}, {microseconds(16000), 0, 38, std::nullopt}}},
        {"bytes arriving while others are held go with them",
         n,
         {{microseconds(0), 5, 0, microseconds(16000)},
          {microseconds(10000), 7, 0, microseconds(16000)},
          {microseconds(15000), 3, 0, microseconds(16000)},
          {microseconds(16000), 0, 15, std::nullopt}}},
        {"late bytes join a hold until the buffer fills",
         n,
         {{microseconds(0), 40, 0, microseconds(16000)},
          {microseconds(5000), 30, 62, microseconds(21000)},
          {microseconds(21000), 0, 8, std::nullopt}}},
        {"held bytes whose time ran out go before newer ones, which start their own hold",
         n,
         {{microseconds(0), 4, 0, microseconds(16000)},
          {microseconds(20000), 6, 4, microseconds(36000)},
          {microseconds(36000), 0, 6, std::nullopt}}},
        {"a time that goes back counts as the latest one",
         n,
         {{microseconds(10000), 2, 0, microseconds(26000)},
          {microseconds(5000), 1, 0, microseconds(26000)},
          {microseconds(26000), 0, 3, std::nullopt}}},
        {"latency 0 passes every byte at once",
         milliseconds(0),
         {{microseconds(0), 17, 17, std::nullopt}, {microseconds(1), 100, 100, std::nullopt}}},
    };
    for (const HoldCase& c : cases) RunHoldCase(c);
}

TEST(AdapterLatency, CountsItsHolds)
{
    AdapterLatency adapter(milliseconds(16));
    adapter.Step(At(microseconds(0)), Numbered(0, 100));  // 62 at once, 38 held
    adapter.Step(At(microseconds(16500)));                // woken half a millisecond late
    adapter.Step(At(microseconds(20000)), Numbered(0, 5));
    // Two holds have ended: the full buffer of 62 counts as one although it left at once, and the
    // 38 behind it are the other. The longest is measured to the real release at 16500 us, not to
    // the deadline at 16000.
    const AdapterStats& s = adapter.Stats();
    EXPECT_EQ(s.holds, 2u);
    EXPECT_EQ(s.heldBytes, 100u) << "the 5 still held are not counted yet";
    EXPECT_EQ(s.largestHoldBytes, 62u);
    EXPECT_EQ(s.longestHold, microseconds(16500));
    EXPECT_EQ(adapter.HeldCount(), 5u);

    AdapterLatency off(milliseconds(0));
    off.Step(At(microseconds(0)), Numbered(0, 100));
    EXPECT_EQ(off.Stats().holds, 0u) << "nothing is held without latency";
}

// Paced, byte k (from 1) reaches the adapter k byte times after the reply was ready.
TEST(ReplyPath, PacedBytesAreHeldFromTheirArrival)
{
    // The 100-byte case relies on 61 byte times being shorter than N; at a much slower rate the
    // timer would run out before the 62nd byte fills the buffer.
    const auto byte = ByteTime(115200);
    const milliseconds n(16);
    struct Case {
        const char* what;
        int replyBytes;
        SteadyClock::duration perByte;
        // (time, bytes delivered by then in all, next event)
        std::vector<std::tuple<SteadyClock::duration, int, std::optional<SteadyClock::duration>>> checks;
    };
    // The next event is the earlier of the next byte's arrival and the adapter's deadline. After
    // the first of 17 paced bytes it is the second byte, at 2 byte times; once all have arrived,
    // only the deadline at 1 byte time + N is left.
    const Case cases[] = {
        {"unpaced: all of it reaches the adapter at once and goes N ms later",
         17,
         SteadyClock::duration::zero(),
         {{SteadyClock::duration::zero(), 0, n}, {n - microseconds(1), 0, n}, {n, 17, std::nullopt}}},
        {"paced: the timer starts with the first byte's arrival",
         17,
         byte,
         {{byte / 2, 0, byte},
          {byte, 0, byte * 2},
          {byte * 17, 0, byte + n},
          {byte + n - microseconds(1), 0, byte + n},
          {byte + n, 17, std::nullopt}}},
        {"paced: the 62nd byte's arrival fills the buffer; the rest is held from the 63rd on",
         100,
         byte,
         {{byte * 61, 0, byte * 62},
          {byte * 62, 62, byte * 63},
          {byte * 100, 62, byte * 63 + n},
          {byte * 63 + n, 100, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyPath path(n);
        path.Send(Numbered(0, c.replyBytes), kStart, c.perByte, 115200);
        std::vector<uint8_t> delivered;
        std::size_t crossed = 0;
        for (const auto& [at, total, next] : c.checks) {
            // Advance hands over only what is new since the last call, while the table's totals
            // are cumulative, so the pieces are collected before they are compared.
            ReplyPath::Moved moved = path.Advance(kStart + at);
            for (const WireByte& w : moved.crossed) {
                EXPECT_LE(w.due, kStart + at);
                EXPECT_EQ(w.baud, 115200u);
            }
            crossed += moved.crossed.size();
            delivered.insert(delivered.end(), moved.delivered.begin(), moved.delivered.end());
            EXPECT_EQ(delivered, Numbered(0, total));
            EXPECT_EQ(path.NextEvent(), next ? std::optional(kStart + *next) : std::nullopt);
        }
        EXPECT_EQ(crossed, static_cast<std::size_t>(c.replyBytes)) << "every byte crossed the wire once";
    }
}

TEST(ReplyPath, ALineThatGoesAwayLosesWhatIsOnTheWay)
{
    ReplyPath path(milliseconds(16));
    path.Send(Numbered(0, 10), kStart, SteadyClock::duration::zero(), 115200);
    // Moves the first ten bytes off the wire into the adapter, so that the drop meets both kinds:
    // bytes held there and five more still crossing.
    path.Advance(kStart);
    path.Send(Numbered(10, 5), kStart + milliseconds(1), ByteTime(115200), 115200);
    path.Drop();
    EXPECT_EQ(path.NextEvent(), std::nullopt);
    EXPECT_TRUE(path.Advance(kStart + milliseconds(100)).delivered.empty());
}

}  // namespace
}  // namespace zel::sim
