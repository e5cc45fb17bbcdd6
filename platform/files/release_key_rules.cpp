/*
 * Judges facts handed in by the caller without touching the file system: the first rule that fails
 * gives the reason as text, and an empty text means the entry passed.
 */
#include "platform/files/release_key_rules.h"

#include <algorithm>

namespace zel::platform {

namespace {

constexpr uint32_t kGroupWrite = 0020;
constexpr uint32_t kOtherWrite = 0002;

std::string KindText(EntryKind kind)
{
    switch (kind) {
        case EntryKind::RegularFile:
            return "a regular file";
        case EntryKind::Folder:
            return "a folder";
        case EntryKind::SymbolicLink:
            return "a symbolic link";
        case EntryKind::Other:
            return "a device, FIFO or socket";
    }
    return "unknown";
}

std::string OwnersText(std::span<const uint32_t> owners)
{
    std::string text;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        // The last owner is joined with "or", earlier ones with commas: owners 1000 and 0 give
        // "user 1000 or root".
        if (i > 0) text += i + 1 == owners.size() ? " or " : ", ";
        text += owners[i] == 0 ? "root" : "user " + std::to_string(owners[i]);
    }
    return text;
}

}  // namespace

std::string UntrustedReason(const EntryFacts& facts, EntryKind expected, std::span<const uint32_t> allowedOwners)
{
    if (facts.kind != expected) return KindText(facts.kind) + ", not " + KindText(expected);
    if (std::find(allowedOwners.begin(), allowedOwners.end(), facts.owner) == allowedOwners.end())
        return "owned by user " + std::to_string(facts.owner) + ", not by " + OwnersText(allowedOwners);
    // Mode 0664 has the 0020 bit set and 0002 clear, so it is refused as writable by its group;
    // 0644 passes.
    const bool group = facts.mode & kGroupWrite;
    const bool others = facts.mode & kOtherWrite;
    if (group && others) return "writable by its group and by others";
    if (group) return "writable by its group";
    if (others) return "writable by others";
    return {};
}

bool IsKeyFileName(std::string_view name)
{
    constexpr std::string_view kSuffix = ".pub";
    // A bare ".pub" has no name before the suffix and is refused; the case must match too.
    return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

}  // namespace zel::platform
