#pragma once
// The reader's command frames as the updater sends them, and the rules by which it judges
// the replies, picks a port and maps speed items. Pure byte rules: no I/O, no Qt.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::reader {

using Bytes = std::vector<uint8_t>;

// What each command waits for and how it logs its frame before sending.
struct CommandTraits {
    const char* label;       // label line of the dump; empty: no dump at all
    std::size_t replyBytes;  // the wait ends once at least this many bytes are in the ring
    uint32_t timeoutMs;
    bool forcedDump;  // the byte line is shown even with debug lines off
};

inline constexpr CommandTraits kDousaModeSet{"DousaModeSet: ", 7, 4000, false};
inline constexpr CommandTraits kRomVersion{"ＲＯＭのバージョン情報", 17, 4000, true};
inline constexpr CommandTraits kChipVersion{"チップ情報の読み取り", 18, 4000, true};
inline constexpr CommandTraits kModelName{"機種名（ModelName）の取得", 17, 4000, false};
inline constexpr CommandTraits kProgramMode{"ST_PROG_MODE: ", 6, 1500, false};
inline constexpr CommandTraits kRestart{"", 7, 4000, false};

// Leading reply bytes that stand before the identity text, and the text's length.
inline constexpr std::size_t kRomVersionSkip = 5;
inline constexpr std::size_t kChipVersionSkip = 6;
inline constexpr std::size_t kModelNameSkip = 5;
inline constexpr std::size_t kIdentityLength = 9;

// The access code of the program-mode frame: nine ASCII digits at these frame offsets.
inline constexpr std::size_t kProgramCodeLength = 9;
inline constexpr std::size_t kProgramCodeOffset = 5;

// The only model this updater writes: KDX48 padded with four blanks.
inline constexpr std::string_view kSupportedModel = "KDX48    ";

// STX, 0x00, letter, L, data, ETX, checksum, CR.
Bytes BuildFrame(uint8_t letter, std::span<const uint8_t> data);

Bytes DousaModeSetFrame(uint8_t p1, uint8_t p2, uint8_t p3, uint16_t word);
Bytes RomVersionFrame();
Bytes ChipVersionFrame();
Bytes ModelNameFrame();
Bytes RestartFrame();
// Empty when the code is not exactly nine ASCII digits.
std::optional<Bytes> ProgramModeFrame(std::string_view code);
bool IsProgramModeCode(std::string_view code);

// Bytes [first, first + count) of a frame whose values must never be shown; dumps of the
// program-mode frame pass it to zel::HexDump.
struct MaskRange {
    std::size_t first = 0;
    std::size_t count = 0;
};
inline constexpr MaskRange kProgramCodeMask{kProgramCodeOffset, kProgramCodeLength};

// A status-judged reply: its third byte is "0".
bool IsAccepted(std::span<const uint8_t> reply);

// The nine text bytes that follow `skip` leading reply bytes, NUL-terminated. The reply
// must hold skip + 9 bytes; a refused request yields whatever bytes stand there.
std::array<char, kIdentityLength + 1> IdentityText(std::span<const uint8_t> reply, std::size_t skip);

// The model text up to its first NUL must equal the start of kSupportedModel: a full
// nine-character text must equal it exactly, a text that ends early only its beginning.
bool IsSupportedModelText(std::span<const char, kIdentityLength + 1> model);

// Index of the port to preselect among the list entries (in list order): the first entry
// that contains "COM<port>" anywhere, else 0; -1 for an empty list.
int PreselectedPortIndex(const std::vector<std::string>& entries, int port);

// The port speed item shown for a bit rate: 9600 0, 38400 2, 57600 3, 115200 4, else 1.
int SpeedItemOfBaudRate(int baudRate);
// The bit rate a port speed item stands for in rewrite mode: 0 9600, 1 19200,
// 2 38400, any other 115200.
int BaudRateOfSpeedItem(int item);

}  // namespace zel::reader
