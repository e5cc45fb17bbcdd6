#pragma once
// The installation file both programs read, section [Installation]; the reader stand-in
// reads the same file to know the values a real reader holds.
#include <optional>
#include <string>
#include <string_view>

#include "sim/model/reader_config.h"

namespace zel::sim {

struct InstallationParse {
    InstallationValues values;
    std::string error;  // empty when every key present was well-formed
};

// Keys ProgramModeCode (9 digits), IdCode1 and IdCode2 (16 bytes: 16 printable characters, or
// 32 hexadecimal digits as the programs also take them), HandshakeSeed0 and
// HandshakeSeed1 (hexadecimal with 0x). Missing keys stay unset; other sections and keys
// are ignored. Errors never quote a value.
InstallationParse ParseInstallationIni(std::string_view text);

// Values given on the command line replace those from the file.
InstallationValues MergeInstallation(InstallationValues base, const InstallationValues& overrides);

// Checks one value by its key; empty when it is well-formed.
std::string CheckInstallationValue(std::string_view key, std::string_view value);
// An ID code's 16 bytes: 16 printable characters as they are, or 32 hexadecimal digits
// decoded; empty on anything else.
std::optional<std::string> ParseIdCode(std::string_view text);
// "0x1234" -> 0x1234; empty on anything else.
std::optional<uint16_t> ParseSeed(std::string_view text);

}  // namespace zel::sim
