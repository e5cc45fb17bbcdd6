/*
 * Turns the text of release.json into a Manifest, or into the first problem found with its field's
 * path. ParseManifest has the JSON reader build a tree of values, then passes a FieldReader per
 * object down the steps for the format, the texts and the two images. Those readers share one
 * ManifestError, and each step stops at its first failure, so a manifest is handed out only when
 * it is complete. The value rules at the end also serve callers outside the parser.
 */
#include "updater/core/release_manifest.h"

#include <algorithm>
#include <array>
#include <span>

#include "updater/core/json_reader.h"
#include "updater/core/release_layout.h"
#include "updater/core/version_order.h"

namespace zel::release {

namespace {

using json::Value;

// OnlyKnown refuses a name that is not listed here, so a new field needs an entry as well as the
// code that reads it.
constexpr std::array<std::string_view, 8> kTopFields{
    "format", "id", "model", "romVersion", "chipVersion", "minProgramVersion", "notes", "images"};
constexpr std::array<std::string_view, 2> kImagesFields{"rom", "chip"};
constexpr std::array<std::string_view, 3> kImageFields{"member", "size", "sha256"};

// Reads one object's fields; the first problem found stays in error.
class FieldReader {
public:
    // Keeps a reference to the object and the bare error pointer: the parsed document must outlive
    // the reader, and error must not be null, since Fail writes through it.
    FieldReader(const Value& object, std::string path, ManifestError* error)
        : object_(object), path_(std::move(path)), error_(error)
    {
    }

    // The object has no field outside `known`.
    bool OnlyKnown(std::span<const std::string_view> known)
    {
        for (const json::Member& member : object_.members)
            if (std::find(known.begin(), known.end(), member.name) == known.end())
                return Fail(member.name, "unknown field");
        return true;
    }

    // The pointer returned belongs to the parsed document and is valid only as long as that is. A
    // field of the wrong kind counts as a failure just as a missing one does; nothing is
    // converted, so "size": "5" is refused.
    const Value* Get(std::string_view name, Value::Kind kind)
    {
        const Value* value = object_.Find(name);
        if (!value) {
            Fail(name, "missing");
            return nullptr;
        }
        if (value->kind != kind) {
            Fail(name,
                 std::string(json::KindName(value->kind)) + " where " + std::string(json::KindName(kind)) + " belongs");
            return nullptr;
        }
        return value;
    }

    // A string field that passes rule; ruleText says what it must be.
    std::optional<std::string> Text(std::string_view name, bool (*rule)(std::string_view), std::string_view ruleText)
    {
        const Value* value = Get(name, Value::Kind::String);
        if (!value) return std::nullopt;
        // A null rule lets the text through unchecked; ruleText is used only when a rule says no.
        if (rule && !rule(value->text)) {
            Fail(name, "not " + std::string(ruleText));
            return std::nullopt;
        }
        return value->text;
    }

    // A whole number from low to high, written without sign, fraction or exponent.
    std::optional<std::size_t> Count(std::string_view name, std::size_t low, std::size_t high)
    {
        const Value* value = Get(name, Value::Kind::Number);
        if (!value) return std::nullopt;
        // JSON has no leading zeros; more than twelve digits exceed every limit, and twelve
        // cannot overflow.
        const std::string& text = value->text;
        // The length is tested before the digits are summed, which bounds the loop below. "1e3"
        // and "-5" fail here because of their 'e' and '-', so number stays 0 and the range is not
        // even looked at.
        const bool plain =
            text.size() <= 12 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        std::size_t number = 0;
        if (plain)
            for (char c : text) number = number * 10 + static_cast<std::size_t>(c - '0');
        const bool inRange = plain && number >= low && number <= high;
        if (!inRange) {
            Fail(name, "not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        return number;
    }

    // Paths grow by one name per level: the top reader has an empty path and gives "images", the
    // next gives "images.rom", and the one below that "images.rom.sha256".
    std::string PathOf(std::string_view name) const
    {
        return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
    }

    // Returns false in each case so that a bool method can report and leave in one statement. Only
    // the first call since the error was cleared is recorded; a later one leaves the earlier field
    // and problem in place.
    bool Fail(std::string_view name, std::string problem)
    {
        if (error_->field.empty() && error_->problem.empty()) *error_ = ManifestError{PathOf(name), std::move(problem)};
        return false;
    }

private:
    const Value& object_;
    std::string path_;
    ManifestError* error_;
};

// Gives ParseVersionText the signature that Text expects of a rule, so what passes here is exactly
// what that parser accepts.
bool IsVersionText(std::string_view text)
{
    return ParseVersionText(text).has_value();
}

// Accepts the empty text too. It serves "notes", which is free text, and "member", where ReadImage
// compares the whole name itself.
bool IsAnyText(std::string_view)
{
    return true;
}

std::optional<ManifestImage> ReadImage(FieldReader& images, std::string_view name, std::string_view member,
                                       ManifestError* error)
{
    const Value* object = images.Get(name, Value::Kind::Object);
    if (!object) return std::nullopt;
    // The new reader takes its path from the outer one but writes to the same error, so a problem
    // two levels down still carries its full path.
    FieldReader fields(*object, images.PathOf(name), error);
    if (!fields.OnlyKnown(kImageFields)) return std::nullopt;
    ManifestImage image;
    auto memberName = fields.Text("member", IsAnyText, "");
    if (!memberName) return std::nullopt;
    // The name is fixed by the caller and not chosen by the manifest: "chip.hex" under "rom"
    // yields "images.rom.member: not rom.mot".
    if (*memberName != member) {
        fields.Fail("member", "not " + std::string(member));
        return std::nullopt;
    }
    image.member = std::move(*memberName);
    // The upper bound is the limit MemberLimit sets for both images, 16 << 20 = 16777216 bytes. A
    // size of 0 or 16777217 is refused here, before it is compared with an actual image.
    auto size = fields.Count("size", 1, kMaxImageBytes);
    if (!size) return std::nullopt;
    image.size = *size;
    auto sha256 = fields.Text("sha256", IsSha256Text, "64 lower-case hexadecimal digits");
    if (!sha256) return std::nullopt;
    image.sha256 = std::move(*sha256);
    return image;
}

bool ReadImages(FieldReader& top, Manifest& manifest, ManifestError* error)
{
    const Value* object = top.Get("images", Value::Kind::Object);
    if (!object) return false;
    FieldReader images(*object, "images", error);
    if (!images.OnlyKnown(kImagesFields)) return false;
    auto rom = ReadImage(images, "rom", kRomMember, error);
    if (!rom) return false;
    auto chip = ReadImage(images, "chip", kChipMember, error);
    if (!chip) return false;
    // Both images are stored only after both have passed, so a bad chip entry leaves manifest.rom
    // untouched as well.
    manifest.rom = std::move(*rom);
    manifest.chip = std::move(*chip);
    return true;
}

bool ReadFormat(FieldReader& top)
{
    const Value* format = top.Get("format", Value::Kind::Number);
    if (!format) return false;
    // The number is compared as text, so only "1" passes; "1.0" is refused although its value is
    // equal.
    if (format->text != std::to_string(kManifestFormat))
        return top.Fail("format", "format " + format->text + " is not known (this program reads format " +
                                      std::to_string(kManifestFormat) + ")");
    return true;
}

// The text fields, in the order of the list in the header.
bool ReadTexts(FieldReader& top, Manifest& manifest)
{
    struct TextField {
        std::string_view name;
        bool (*rule)(std::string_view);
        std::string_view ruleText;
        std::string* target;
    };
    // The order of the rows decides which field is named when several are wrong. The targets point
    // into the caller's manifest, which may be half filled when a row fails; ParseManifest then
    // drops it.
    const TextField fields[] = {
        {"id", IsReleaseId, "1 to 64 of A-Z a-z 0-9 . _ + -", &manifest.id},
        {"model", IsIdentityText, "9 printable ASCII characters", &manifest.model},
        {"romVersion", IsIdentityText, "9 printable ASCII characters", &manifest.versions.rom},
        {"chipVersion", IsIdentityText, "9 printable ASCII characters", &manifest.versions.chip},
        {"minProgramVersion", IsVersionText, "dot-separated numbers", &manifest.minProgramVersion},
        {"notes", IsAnyText, "", &manifest.notes},
    };
    for (const TextField& field : fields) {
        auto text = top.Text(field.name, field.rule, field.ruleText);
        if (!text) return false;
        *field.target = std::move(*text);
    }
    return true;
}

}  // namespace

std::string ManifestError::Line() const
{
    // The field is empty when the problem concerns the document as a whole, such as text that is
    // not JSON; the colon is then left out.
    return field.empty() ? problem : field + ": " + problem;
}

bool IsReleaseId(std::string_view text)
{
    // Plain ranges do not depend on the locale, and bytes above 0x7F fail them whether char is
    // signed or not. Slashes and blanks are refused too.
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '+' || c == '-';
    };
    return !text.empty() && text.size() <= kMaxReleaseIdLength && std::all_of(text.begin(), text.end(), allowed);
}

bool IsIdentityText(std::string_view text)
{
    // Nothing is trimmed or padded: "KDX48" with its four trailing blanks has 9 characters and
    // passes, while the bare 5 characters do not.
    return text.size() == kVersionTextLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool IsSha256Text(std::string_view text)
{
    // Refusing A to F leaves one spelling per digest, so two digests can be compared as plain
    // text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<Manifest> ParseManifest(std::string_view text, ManifestError* error)
{
    // A caller may pass null for error; the local one takes its place because FieldReader needs
    // somewhere to write. Either is cleared first, as a problem left from an earlier call would
    // keep Fail from recording a new one.
    ManifestError ignored;
    if (!error) error = &ignored;
    *error = {};
    std::string jsonError;
    const std::optional<Value> document = json::Parse(text, &jsonError);
    if (!document) {
        *error = ManifestError{"", "not JSON: " + jsonError};
        return std::nullopt;
    }
    // An array, a string or a number alone is valid JSON too, and has no fields to read.
    if (document->kind != Value::Kind::Object) {
        *error = ManifestError{"", std::string(json::KindName(document->kind)) + " where an object belongs"};
        return std::nullopt;
    }
    FieldReader top(*document, "", error);
    Manifest manifest;
    // The order is part of the contract: unknown names come first, then the format, the texts and
    // the images. The chain stops at the first false, with error already filled in by Fail.
    if (!top.OnlyKnown(kTopFields) || !ReadFormat(top) || !ReadTexts(top, manifest) ||
        !ReadImages(top, manifest, error))
        return std::nullopt;
    // manifest.format was never assigned: it holds its default, kManifestFormat, which ReadFormat
    // has shown to be the number in the text.
    return manifest;
}

}  // namespace zel::release
