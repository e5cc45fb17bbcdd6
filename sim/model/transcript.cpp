/*
 * Gathers bytes into runs and turns a finished run into one line of text. Add closes the open run
 * when direction or speed changes, and returns that run's line before storing the new byte. The
 * last run has no successor to close it, so the caller must fetch it with Finish. bytes_ and
 * masked_ grow and are cleared together, one flag per byte.
 */
#include "sim/model/transcript.h"

#include "common/hex_text.h"

#include <algorithm>
#include <utility>

namespace zel::sim {
TranscriptLines::TranscriptLines(std::vector<std::string> secrets) : secrets_(std::move(secrets))
{
    std::erase_if(secrets_, [](const std::string& s) { return s.empty(); });
}

std::string TranscriptLines::Add(LineDirection direction, uint32_t baud, uint8_t byte, bool secret)
{
    std::string finished;
    if (!bytes_.empty() && (direction != direction_ || baud != baud_)) finished = Finish();
    direction_ = direction;
    baud_ = baud;
    bytes_.push_back(byte);
    masked_.push_back(secret);
    return finished;
}

std::string TranscriptLines::Finish()
{
    if (bytes_.empty()) return {};
    // Masking waits for the whole run, because a value arrives spread over many Add calls.
    MaskSecretValues();
    std::string line = (direction_ == LineDirection::FromProgram ? "> " : "< ") + std::to_string(baud_);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        line += ' ';
        if (masked_[i])
            line += "**";
        else
            zel::AppendHexByte(line, bytes_[i]);
    }
    bytes_.clear();
    masked_.clear();
    return line + '\n';
}

void TranscriptLines::MaskSecretValues()
{
    for (const std::string& secret : secrets_) {
        auto from = bytes_.begin();
        for (;;) {
            from = std::search(from, bytes_.end(), secret.begin(), secret.end(),
                               [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
            if (from == bytes_.end()) break;
            const auto at = from - bytes_.begin();
            std::fill_n(masked_.begin() + at, secret.size(), true);
            // Moving on by one byte, not by the value's length, also finds overlapping matches:
            // "11" in "111" masks three bytes.
            ++from;
        }
    }
}

}  // namespace zel::sim
