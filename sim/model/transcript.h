#pragma once
// The text of a line transcript: one line per run of bytes that crossed the line in one
// direction at one speed, "> 115200 02 00 4E ..." from the program to the reader and
// "< 115200 02 00 30 ..." back. Bytes that carry an installation value are written "**".
// No times, so that two runs of the same update give the same bytes in each direction.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::sim {

enum class LineDirection { FromProgram, ToProgram };

class TranscriptLines {
public:
    // secrets: the installation values as bytes. Wherever one appears whole inside a run it
    // is masked too, so that bytes the reader did not take in (garbage at a wrong speed,
    // a silenced reader) cannot carry a value into the transcript. Empty ones are ignored.
    explicit TranscriptLines(std::vector<std::string> secrets = {});

    // Adds one byte; secret: the reader marked it as part of an installation value. Returns
    // the line of the run it ends (with its newline) when this byte starts a new run, else
    // nothing.
    std::string Add(LineDirection direction, uint32_t baud, uint8_t byte, bool secret = false);
    // The line of the open run, or nothing; the next byte starts a new run.
    std::string Finish();

private:
    void MaskSecretValues();

    std::vector<std::string> secrets_;
    LineDirection direction_ = LineDirection::FromProgram;
    uint32_t baud_ = 0;
    std::vector<uint8_t> bytes_;  // the open run; empty when none
    std::vector<bool> masked_;
};

}  // namespace zel::sim
