/*
 * Turns the text of an installation file into typed values and reports values that are malformed.
 * ParseInstallationIni walks the text line by line and has CheckInstallationValue judge each key
 * and value before anything is stored. The check and the storing step both go through ParseIdCode
 * and ParseSeed, so they agree on what is well-formed. MergeInstallation then lays a second set of
 * values over the first.
 */
#include "sim/model/installation_ini.h"

#include <algorithm>
#include <cctype>

namespace zel::sim {
namespace {

// isspace is undefined for negative values, hence the casts to unsigned char. The carriage return
// of a CRLF line ending counts as space and goes too.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool AllDigits(std::string_view s)
{
    // True for an empty string as well, so the caller has to check the length.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllPrintable(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<uint16_t> ParseSeed(std::string_view text)
{
    // Three to six characters means one to four digits after the 0x, so the value cannot exceed
    // 0xFFFF and the final cast loses nothing.
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(2)) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        // For "0x1F": 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<uint16_t>(value);
}

std::optional<std::string> ParseIdCode(std::string_view text)
{
    // The 16-character form is tried first: 16 hexadecimal digits are kept as text, not decoded to
    // 8 bytes.
    if (text.size() == 16 && AllPrintable(text)) return std::string(text);
    if (text.size() != 32) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = HexDigit(text[i]);
        const auto low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::string CheckInstallationValue(std::string_view key, std::string_view value)
{
    if (key == "ProgramModeCode" && !(value.size() == 9 && AllDigits(value))) return "ProgramModeCode must be 9 digits";
    if ((key == "IdCode1" || key == "IdCode2") && !ParseIdCode(value))
        return std::string(key) + " must be 16 printable characters or 32 hexadecimal digits";
    if ((key == "HandshakeSeed0" || key == "HandshakeSeed1") && !ParseSeed(value))
        return std::string(key) + " must be a 16-bit hexadecimal number with 0x";
    // Unknown keys end up here too, which is how they pass without an error.
    return {};
}

InstallationParse ParseInstallationIni(std::string_view text)
{
    InstallationParse result;
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // A last line without a newline gives npos: substr above took all the rest, and the empty
        // view ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            // Each header decides anew, and the comparison is exact, including case.
            inSection = line == "[Installation]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        // A malformed value is skipped and parsing goes on, so with several errors the last one is
        // reported and the good values are still filled in.
        if (std::string error = CheckInstallationValue(key, value); !error.empty()) {
            result.error = error;
            continue;
        }
        InstallationValues& v = result.values;
        // The dereferences below rely on the check above having accepted the value.
        if (key == "ProgramModeCode")
            v.programModeCode = value;
        else if (key == "IdCode1")
            v.idCode1 = *ParseIdCode(value);
        else if (key == "IdCode2")
            v.idCode2 = *ParseIdCode(value);
        else if (key == "HandshakeSeed0")
            v.handshakeSeed0 = ParseSeed(value);
        else if (key == "HandshakeSeed1")
            v.handshakeSeed1 = ParseSeed(value);
    }
    return result;
}

InstallationValues MergeInstallation(InstallationValues base, const InstallationValues& overrides)
{
    // An empty string means not given. The seeds are optionals, so a given seed of 0 still
    // overrides.
    if (!overrides.programModeCode.empty()) base.programModeCode = overrides.programModeCode;
    if (!overrides.idCode1.empty()) base.idCode1 = overrides.idCode1;
    if (!overrides.idCode2.empty()) base.idCode2 = overrides.idCode2;
    if (overrides.handshakeSeed0) base.handshakeSeed0 = overrides.handshakeSeed0;
    if (overrides.handshakeSeed1) base.handshakeSeed1 = overrides.handshakeSeed1;
    return base;
}

}  // namespace zel::sim
