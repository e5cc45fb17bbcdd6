#include "sim/model/transcript.h"

#include <utility>

namespace zel::sim {
namespace {

void AppendHex(std::string& text, uint8_t byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

}  // namespace

std::string TranscriptLines::Add(LineDirection direction, uint32_t baud, uint8_t byte, bool secret)
{
    std::string finished;
    if (!open_.empty() && (direction != direction_ || baud != baud_))
        finished = Finish();
    if (open_.empty()) {
        direction_ = direction;
        baud_ = baud;
        open_ = (direction == LineDirection::FromProgram ? "> " : "< ") + std::to_string(baud);
    }
    open_ += ' ';
    if (secret)
        open_ += "**";
    else
        AppendHex(open_, byte);
    return finished;
}

std::string TranscriptLines::Finish()
{
    if (open_.empty())
        return {};
    return std::exchange(open_, std::string()) + '\n';
}

}  // namespace zel::sim
