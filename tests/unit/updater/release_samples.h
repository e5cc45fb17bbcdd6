#pragma once
// Releases made by the tests: signing keys from fixed seeds that sign as minisign does,
// manifests written from their fields, and archives built with libarchive's writer (any
// format, member kind or filter) or header by header by hand.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/minisign.h"
#include "updater/core/release_layout.h"
#include "updater/core/release_manifest.h"
#include "updater/core/sha256_text.h"

namespace zel::test {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string Base64(const uint8_t* data, std::size_t size)
{
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A key pair as minisign makes one, from a seed so that every run signs alike.
class SigningKey {
public:
    SigningKey(uint8_t seedByte, minisign::KeyId keyId) : keyId_(keyId)
    {
        if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
        std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
        seed.fill(seedByte);
        crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data());
    }

    const minisign::KeyId& KeyId() const { return keyId_; }

    std::string PublicKeyFile() const
    {
        Bytes blob{'E', 'd'};
        blob.insert(blob.end(), keyId_.begin(), keyId_.end());
        blob.insert(blob.end(), public_.begin(), public_.end());
        return "untrusted comment: minisign public key " + minisign::KeyIdText(keyId_) + "\n" +
               Base64(blob.data(), blob.size()) + "\n";
    }

    minisign::PublicKey PublicKey() const
    {
        minisign::PublicKey key;
        key.keyId = keyId_;
        std::copy(public_.begin(), public_.end(), key.key.begin());
        return key;
    }

    // A .minisig file of message, as minisign -S writes it (prehashed unless legacy).
    std::string Sign(std::string_view message, std::string_view trustedComment, bool legacy = false) const
    {
        std::array<uint8_t, 64> digest{};
        Bytes signedBytes = BytesOf(message);
        if (!legacy) {
            crypto_generichash(digest.data(), digest.size(), signedBytes.data(), signedBytes.size(), nullptr, 0);
            signedBytes.assign(digest.begin(), digest.end());
        }
        std::array<uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, signedBytes.data(), signedBytes.size(), secret_.data());
        Bytes blob{'E', static_cast<uint8_t>(legacy ? 'd' : 'D')};
        blob.insert(blob.end(), keyId_.begin(), keyId_.end());
        blob.insert(blob.end(), signature.begin(), signature.end());
        Bytes global(signature.begin(), signature.end());
        global.insert(global.end(), trustedComment.begin(), trustedComment.end());
        std::array<uint8_t, crypto_sign_BYTES> globalSignature{};
        crypto_sign_detached(globalSignature.data(), nullptr, global.data(), global.size(), secret_.data());
        return "untrusted comment: signature from minisign secret key\n" + Base64(blob.data(), blob.size()) +
               "\ntrusted comment: " + std::string(trustedComment) + "\n" +
               Base64(globalSignature.data(), globalSignature.size()) + "\n";
    }

private:
    minisign::KeyId keyId_;
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
};

// The key the tests trust.
inline const SigningKey& ReleaseKey()
{
    static const SigningKey key(0x11, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});
    return key;
}

// A second key the tests trust.
inline const SigningKey& SecondKey()
{
    static const SigningKey key(0x44, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8});
    return key;
}

// A key nobody trusts.
inline const SigningKey& StrangerKey()
{
    static const SigningKey key(0x22, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    return key;
}

// Another key that gives itself the trusted key's id.
inline const SigningKey& ImpostorKey()
{
    static const SigningKey key(0x33, ReleaseKey().KeyId());
    return key;
}

inline std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<uint8_t>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

inline std::string ImageJson(const release::ManifestImage& image)
{
    return "{\"member\": " + JsonString(image.member) + ", \"size\": " + std::to_string(image.size) +
           ", \"sha256\": " + JsonString(image.sha256) + "}";
}

inline std::string ManifestJson(const release::Manifest& m)
{
    return "{\n  \"format\": " + std::to_string(m.format) + ",\n  \"id\": " + JsonString(m.id) +
           ",\n  \"model\": " + JsonString(m.model) + ",\n  \"romVersion\": " + JsonString(m.versions.rom) +
           ",\n  \"chipVersion\": " + JsonString(m.versions.chip) +
           ",\n  \"minProgramVersion\": " + JsonString(m.minProgramVersion) + ",\n  \"notes\": " + JsonString(m.notes) +
           ",\n  \"images\": {\n    \"rom\": " + ImageJson(m.rom) + ",\n    \"chip\": " + ImageJson(m.chip) +
           "\n  }\n}\n";
}

inline std::string Sha256Of(const Bytes& bytes)
{
    return Sha256Text(bytes);
}

// The parts of a release before they are packed: images, the manifest that names them,
// and its signature. Change any part (then Seal, for a manifest and signature that follow
// the change), then PackRelease.
struct ReleaseParts {
    Bytes rom = BytesOf("sample ROM image\r\n");
    Bytes chip = BytesOf("sample chip image\r\n");
    release::Manifest manifest;
    std::string manifestText;
    std::string signature;

    // The manifest of the images as they are, signed by key.
    void Seal(const SigningKey& key = ReleaseKey(), bool legacy = false)
    {
        manifest.rom = {std::string(release::kRomMember), rom.size(), Sha256Of(rom)};
        manifest.chip = {std::string(release::kChipMember), chip.size(), Sha256Of(chip)};
        SignManifest(ManifestJson(manifest), key, legacy);
    }

    void SignManifest(std::string text, const SigningKey& key = ReleaseKey(), bool legacy = false)
    {
        manifestText = std::move(text);
        signature = key.Sign(manifestText, "release " + manifest.id, legacy);
    }

    ReleaseParts()
    {
        manifest.id = "2.10R231-2.10CHIP-20250601";
        manifest.model = "KDX48    ";
        manifest.versions = {"2.10R231 ", "2.10CHIP "};
        manifest.minProgramVersion = "1.0.0.1";
        manifest.notes = "sample release";
        Seal();
    }
};

// One archive member as libarchive's writer takes it.
struct TarEntry {
    TarEntry(std::string name_, Bytes data_ = {}, unsigned type_ = AE_IFREG, std::string link_ = {},
             bool hardLink_ = false)
        : name(std::move(name_)), data(std::move(data_)), type(type_), link(std::move(link_)), hardLink(hardLink_)
    {
    }
    std::string name;
    Bytes data;
    unsigned type = AE_IFREG;  // AE_IFREG, AE_IFLNK, AE_IFDIR, AE_IFIFO, AE_IFCHR
    std::string link;          // a symbolic link's target, or the hard link's target when hardLink
    bool hardLink = false;
};

inline std::vector<TarEntry> MembersOf(const ReleaseParts& parts)
{
    return {{std::string(release::kChipMember), parts.chip},
            {std::string(release::kManifestMember), BytesOf(parts.manifestText)},
            {std::string(release::kSignatureMember), BytesOf(parts.signature)},
            {std::string(release::kRomMember), parts.rom}};
}

enum class ArchiveFormat { Ustar, UstarGzip, Pax, Gnu, Cpio, Zip };

inline Bytes WriteArchive(const std::vector<TarEntry>& entries, ArchiveFormat format = ArchiveFormat::Ustar)
{
    Bytes out;
    archive* a = archive_write_new();
    switch (format) {
        case ArchiveFormat::Ustar:
            archive_write_set_format_ustar(a);
            break;
        case ArchiveFormat::UstarGzip:
            archive_write_set_format_ustar(a);
            archive_write_add_filter_gzip(a);
            break;
        case ArchiveFormat::Pax:
            archive_write_set_format_pax(a);
            break;
        case ArchiveFormat::Gnu:
            archive_write_set_format_gnutar(a);
            break;
        case ArchiveFormat::Cpio:
            archive_write_set_format_cpio_newc(a);
            break;
        case ArchiveFormat::Zip:
            archive_write_set_format_zip(a);
            break;
    }
    const auto append = [](archive*, void* client, const void* buffer, size_t size) -> la_ssize_t {
        auto* bytes = static_cast<Bytes*>(client);
        const auto* data = static_cast<const uint8_t*>(buffer);
        bytes->insert(bytes->end(), data, data + size);
        return static_cast<la_ssize_t>(size);
    };
    if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        // A fraction of a second is what a pax header carries and ustar cannot.
        archive_entry_set_mtime(entry, 1700000000, format == ArchiveFormat::Pax ? 500000000 : 0);
        if (e.hardLink) archive_entry_set_hardlink(entry, e.link.c_str());
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFREG && !e.hardLink) archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        if (archive_write_header(a, entry) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
        if (!e.data.empty() && e.type == AE_IFREG && !e.hardLink) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

inline Bytes PackRelease(const ReleaseParts& parts)
{
    return WriteArchive(MembersOf(parts));
}

// A ustar header written by hand, with a correct checksum: for sizes no writer would put
// in front of data that is not there.
inline Bytes UstarHeader(std::string_view name, uint64_t size, char type = '0')
{
    Bytes header(512, 0);
    const auto put = [&header](std::size_t offset, std::string_view text) {
        std::copy(text.begin(), text.end(), header.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    char number[16];
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    std::snprintf(number, sizeof number, "%011llo", static_cast<unsigned long long>(size));
    put(124, number);
    put(136, "00000000000");
    put(148, "        ");
    header[156] = static_cast<uint8_t>(type);
    put(257, std::string_view("ustar\0"
                              "00",
                              8));
    unsigned sum = 0;
    for (uint8_t b : header) sum += b;
    std::snprintf(number, sizeof number, "%06o", sum);
    put(148, std::string_view(number, 7));  // six digits and a NUL; the blank after stays
    return header;
}

}  // namespace zel::test
