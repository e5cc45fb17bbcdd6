/*
 * Hands the bytes of both directions to lines_ one at a time and appends whatever text comes back
 * to the file. While no file is open, In and Out do nothing and Close returns true.
 */
#include "sim/server/transcript_file.h"

#include <utility>

namespace zel::sim {

std::string TranscriptFile::Open(const std::string& path, std::vector<std::string> secrets)
{
    lines_ = TranscriptLines(std::move(secrets));
    out_.open(path, std::ios::binary | std::ios::trunc);
    return out_ ? std::string() : "cannot write the transcript file " + path;
}

void TranscriptFile::In(uint32_t baud, const uint8_t* data, std::size_t n, const std::vector<bool>& secret)
{
    if (!out_.is_open()) return;
    // Bytes beyond the end of secret count as not secret.
    for (std::size_t i = 0; i < n; ++i)
        Write(lines_.Add(LineDirection::FromProgram, baud, data[i], i < secret.size() && secret[i]));
}

void TranscriptFile::Out(uint32_t baud, uint8_t byte)
{
    if (!out_.is_open()) return;
    Write(lines_.Add(LineDirection::ToProgram, baud, byte));
}

bool TranscriptFile::Close()
{
    if (!out_.is_open()) return true;
    Write(lines_.Finish());
    out_.close();
    // The stream's fail state persists, so an earlier failed write shows here too.
    return !out_.fail();
}

void TranscriptFile::Write(const std::string& text)
{
    if (!text.empty()) out_ << text;
}

}  // namespace zel::sim
