#pragma once
// A journal entry in the journal's native protocol read back into its fields, as the journal
// reads it: KEY=value lines, or KEY, newline, a 64-bit little-endian length, the value and a
// newline. Nothing when the bytes break the protocol.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

inline std::optional<std::vector<std::pair<std::string, std::string>>> ParseJournalEntry(const QByteArray& bytes)
{
    std::vector<std::pair<std::string, std::string>> fields;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', at);
        if (newline < 0) return std::nullopt;
        const qsizetype equals = bytes.indexOf('=', at);
        if (equals >= 0 && equals < newline) {
            fields.emplace_back(bytes.mid(at, equals - at).toStdString(),
                                bytes.mid(equals + 1, newline - equals - 1).toStdString());
            at = newline + 1;
            continue;
        }
        const std::string key = bytes.mid(at, newline - at).toStdString();
        at = newline + 1;
        if (bytes.size() - at < 8) return std::nullopt;
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        at += 8;
        if (size > static_cast<uint64_t>(bytes.size() - at) || bytes.size() - at - static_cast<qsizetype>(size) < 1)
            return std::nullopt;
        fields.emplace_back(key, bytes.mid(at, static_cast<qsizetype>(size)).toStdString());
        at += static_cast<qsizetype>(size);
        if (bytes[at] != '\n') return std::nullopt;
        ++at;
    }
    return fields;
}

}  // namespace zel::test
