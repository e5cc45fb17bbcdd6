#pragma once
// The text of a line transcript: one line per run of bytes that crossed the line in one
// direction at one speed, "> 115200 02 00 4E ..." from the program to the reader and
// "< 115200 02 00 30 ..." back. Bytes that carry an installation value are written "**".
// No times, so that two runs of the same update give the same bytes in each direction.
#include <cstdint>
#include <string>

namespace zel::sim {

enum class LineDirection { FromProgram, ToProgram };

class TranscriptLines {
public:
    // Adds one byte. Returns the line of the run it ends (with its newline) when this byte
    // starts a new run, else nothing.
    std::string Add(LineDirection direction, uint32_t baud, uint8_t byte, bool secret = false);
    // The line of the open run, or nothing; the next byte starts a new run.
    std::string Finish();

private:
    LineDirection direction_ = LineDirection::FromProgram;
    uint32_t baud_ = 0;
    std::string open_;  // the open run's line without its newline; empty when none
};

}  // namespace zel::sim
