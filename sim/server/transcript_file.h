#pragma once
// The --transcript file: the lines of TranscriptLines, written as the runs end.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/model/transcript.h"

namespace zel::sim {

class TranscriptFile {
public:
    // Creates or empties the file; secrets: the installation values, masked wherever they
    // appear (see TranscriptLines). Returns an error text, or empty.
    std::string Open(const std::string& path, std::vector<std::string> secrets);
    bool IsOpen() const { return out_.is_open(); }
    // Bytes from the program at the speed they came at; secret: one flag per byte.
    void In(uint32_t baud, const uint8_t* data, std::size_t n, const std::vector<bool>& secret);
    // One byte that left the reader at the given speed.
    void Out(uint32_t baud, uint8_t byte);
    // Writes the open run and closes the file. False when any write failed.
    bool Close();

private:
    void Write(const std::string& text);

    std::ofstream out_;
    TranscriptLines lines_;
};

}  // namespace zel::sim
