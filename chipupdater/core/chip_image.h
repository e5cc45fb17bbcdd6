#pragma once
// The carried chip image: Intel HEX text, one record per line. The write sequence reads it
// line by line and keeps only data records of 8 to 16 bytes, each as 16 bytes at its 16-bit
// load offset; extended address records are not applied and checksums are not checked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel {

struct HexRecord {
    uint32_t address = 0;            // the record's 16-bit load offset
    uint32_t count = 0;              // 16 for every kept record
    std::array<uint8_t, 16> data{};  // the record's bytes, 0x00 after them
};

enum class HexLineKind {
    Record,     // a data record to send
    Skipped,    // any other record, a short line, or a line without ":"
    Malformed,  // a field the rules read is not hexadecimal, or the line ends inside it
};

struct HexLine {
    HexLineKind kind = HexLineKind::Skipped;
    HexRecord record;  // valid for Record
};

// One line as the reader returns it, its CR LF included.
HexLine DecodeHexLine(std::string_view line);

// Takes the image text a line at a time: each line ends after its line feed, or where the
// text does.
class HexLineReader {
public:
    explicit HexLineReader(std::string_view text) : FText(text) {}
    // False once the text is exhausted.
    bool Next(std::string_view& line);
    // Characters taken so far: the progress bar's position.
    std::size_t Position() const { return FPos; }
    std::size_t Size() const { return FText.size(); }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

}  // namespace zel
