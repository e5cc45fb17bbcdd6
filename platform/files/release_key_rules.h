#pragma once
// Which files may hold the public keys releases are checked against: the pure rules, on
// facts as stat reports them, so that every owner and mode can be tested without root.
// A key folder and each key file in it must belong to an allowed owner (root; for the
// user's own folder also the user) and be writable by nobody else: whoever can change a
// key can sign releases.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zel::platform {

enum class EntryKind { RegularFile, Folder, SymbolicLink, Other };

struct EntryFacts {
    EntryKind kind = EntryKind::Other;
    uint32_t owner = 0;  // user id
    uint32_t mode = 0;   // permission bits (st_mode & 07777)
};

// Why the entry may not hold trusted keys, in plain words; empty when it may. expected is
// RegularFile for a key file (a link is not followed) or Folder for a key folder.
std::string UntrustedReason(const EntryFacts& facts, EntryKind expected, std::span<const uint32_t> allowedOwners);

// Key files are named <name>.pub; every other name in a key folder is ignored.
bool IsKeyFileName(std::string_view name);

}  // namespace zel::platform
