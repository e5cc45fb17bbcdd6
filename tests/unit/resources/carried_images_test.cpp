// The firmware images and sounds the programs carry: their shape as the loaders and the
// reader stand-in rely on it, and that the generator still produces them exactly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sim/model/standin_layout.h"

namespace {

namespace fs = std::filesystem;
namespace standin = zel::standin;
using Bytes = std::vector<uint8_t>;

fs::path EnvPath(const char* name)
{
    // An unset variable gives an empty path, so what the callers append to it becomes relative to
    // the working directory.
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path{value} : fs::path{};
}

fs::path ResourcesDir()
{
    return EnvPath("ZEL_SOURCE_DIR") / "resources";
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps CR LF and 0x1A as they are. A file that cannot be opened reads as an empty
    // string, so callers must check the size or content themselves.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines without their CR LF; nullopt if any line end is not CR LF or the text does not
// end with one.
std::optional<std::vector<std::string>> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t cr = text.find_first_of("\r\n", start);
        // A lone LF, a lone CR and a last line without an end all stop here: "A\r\nB" gives
        // nullopt because no line end follows B. Empty text never enters the loop and gives an
        // empty list, not nullopt.
        if (cr == std::string::npos || text[cr] != '\r' || cr + 1 >= text.size() || text[cr + 1] != '\n')
            return std::nullopt;
        lines.push_back(text.substr(start, cr - start));
        start = cr + 2;
    }
    return lines;
}

std::optional<Bytes> HexBytes(const std::string& digits)
{
    if (digits.size() % 2 != 0) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string pair = digits.substr(i, 2);
        // Tested before the conversion because std::stoul also takes a sign or leading blanks, so
        // "+1" would pass as a byte.
        if (pair.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return std::nullopt;
        out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return out;
}

unsigned SumOf(const Bytes& bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return sum & 0xFF;
}

struct Record {
    char type = '?';
    uint32_t address = 0;
    Bytes data;
    bool valid = false;  // well formed, count matches the line, checksum right
};

// Splits a line into count, address, data and checksum. For S00600004844521B the count 06 matches
// the six bytes after it, the address is 0000, the data is 48 44 52 and the checksum 1B. A line
// that fails a check comes back with valid false, perhaps with its type already set.
Record DecodeSRecord(const std::string& line)
{
    Record r;
    if (line.size() < 4 || line[0] != 'S') return r;
    r.type = line[1];
    // Address widths in bytes for the record types the image may use; a line of another type stays
    // invalid.
    const std::map<char, unsigned> addressBytes{{'0', 2}, {'3', 4}, {'7', 4}};
    const auto width = addressBytes.find(r.type);
    const auto bytes = HexBytes(line.substr(2));
    if (width == addressBytes.end() || !bytes || bytes->size() != 1u + (*bytes)[0]) return r;
    for (unsigned i = 0; i < width->second; ++i) r.address = r.address << 8 | (*bytes)[1 + i];
    r.data.assign(bytes->begin() + 1 + width->second, bytes->end() - 1);
    // The sum takes in the count and the checksum itself: 06 + 48 + 44 + 52 + 1B is FF in hex.
    r.valid = SumOf(*bytes) == 0xFF;  // checksum: ones' complement of the rest
    return r;
}

// The line holds count, two address bytes, type, data and checksum, hence 5 bytes beside the data.
// For :020000040000FA the count is 2, the 7 bytes fit, the type is 4 and the data is 00 00.
Record DecodeIntelHex(const std::string& line)
{
    Record r;
    if (line.empty() || line[0] != ':') return r;
    const auto bytes = HexBytes(line.substr(1));
    if (!bytes || bytes->size() < 5 || bytes->size() != 5u + (*bytes)[0]) return r;
    // Kept as a digit character so that both formats share Record; type byte 4 becomes '4'.
    r.type = static_cast<char>('0' + (*bytes)[3]);
    r.address = uint32_t{(*bytes)[1]} << 8 | (*bytes)[2];
    r.data.assign(bytes->begin() + 4, bytes->end() - 1);
    // The checksum is the two's complement of the rest, so the whole line adds up to 0 modulo 256:
    // 02 + 04 + FA is 100 in hex.
    r.valid = SumOf(*bytes) == 0;
    return r;
}

std::string TextAt(const std::map<uint32_t, uint8_t>& memory, uint32_t address, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const auto it = memory.find(static_cast<uint32_t>(address + i));
        // An address no record wrote shows as '?', so a gap turns up as a mismatch in the compared
        // text.
        text += it == memory.end() ? '?' : static_cast<char>(it->second);
    }
    return text;
}

// ---- chip.hex ----

struct ChipHexFile {
    std::string text;
    bool crLfLines = false;
    std::vector<Record> records;
};

// Read and decoded once for all the tests below.
const ChipHexFile& LoadChipHex()
{
    static const ChipHexFile file = [] {
        ChipHexFile f;
        f.text = ReadFile(ResourcesDir() / "firmware" / "chip.hex");
        const auto lines = CrLfLines(f.text);
        f.crLfLines = lines.has_value();
        // With a wrong line end there are no lines to decode and records stays empty; the
        // fixture's SetUp then stops the test with the real reason.
        for (const auto& line : lines.value_or(std::vector<std::string>{})) f.records.push_back(DecodeIntelHex(line));
        return f;
    }();
    return file;
}

class ChipHex : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(file_.crLfLines) << "every line must end in CR LF"; }
    // Members are initialised in the order of declaration, so file_ must stay ahead of the
    // references taken from it. They point into a static object that outlives each fixture.
    const ChipHexFile& file_ = LoadChipHex();
    const std::string& text_ = file_.text;
    const std::vector<Record>& records_ = file_.records;
};

TEST_F(ChipHex, HasTheCarriedLineAndByteCounts)
{
    EXPECT_EQ(text_.size(), 176795u);
    EXPECT_EQ(records_.size(), 3931u);
}

TEST_F(ChipHex, RecordsAreValidAndFramedByAddressAndEndRecords)
{
    for (std::size_t i = 0; i < records_.size(); ++i) EXPECT_TRUE(records_[i].valid) << "line " << i + 1;
    ASSERT_GE(records_.size(), 3u);
    // An upper address of zero makes the 16-bit addresses of the data records absolute, which the
    // coverage test relies on.
    EXPECT_EQ(records_.front().type, '4');
    EXPECT_EQ(records_.front().data, (Bytes{0x00, 0x00}));
    const Record& start = records_[records_.size() - 2];
    EXPECT_EQ(start.type, '5');
    EXPECT_EQ(start.data, (Bytes{0x00, 0x00, 0x0C, 0x01}));
    EXPECT_EQ(records_.back().type, '1');
    EXPECT_TRUE(records_.back().data.empty());
}

TEST_F(ChipHex, DataCoversTheChipAddressesWithoutGapsAndCarriesTheVersion)
{
    ASSERT_GE(records_.size(), 3u);
    std::map<uint32_t, uint8_t> memory;
    uint32_t next = 0;
    // Skips the address record in front and the start and end records behind. Writing i + 2 on the
    // left avoids an unsigned subtraction that could wrap.
    for (std::size_t i = 1; i + 2 < records_.size(); ++i) {
        const Record& r = records_[i];
        ASSERT_EQ(r.type, '0') << "line " << i + 1;
        ASSERT_EQ(r.address, next) << "line " << i + 1;
        const bool last = i + 3 == records_.size();
        EXPECT_EQ(r.data.size(), last ? 8u : 16u) << "line " << i + 1;
        // next moves on with each byte, so the following record must start exactly where this one
        // ended; a gap or an overlap fails the address check.
        for (uint8_t b : r.data) memory[next++] = b;
    }
    // 3927 records of 16 bytes and one of 8 make 62840 bytes, which is 0xF578.
    EXPECT_EQ(next, 0xF578u);
    EXPECT_EQ(TextAt(memory, standin::kChipVersionAddress, standin::kVersionTextLength), standin::kChipVersionText);
}

// ---- rx231.mot ----

struct RxMotFile {
    std::string text;
    bool endsWithEof = false;
    bool crLfLines = false;
    std::vector<Record> records;
    std::vector<std::vector<Record>> blocks;  // the S3 records after each S0
    std::map<uint32_t, uint8_t> memory;       // what the records write
};

// Read and decoded once for all the tests below.
const RxMotFile& LoadRxMot()
{
    static const RxMotFile file = [] {
        RxMotFile f;
        f.text = ReadFile(ResourcesDir() / "firmware" / "rx231.mot");
        f.endsWithEof = !f.text.empty() && f.text.back() == '\x1A';
        // The single 0x1A is cut off first, since CrLfLines would take it for a last line without
        // an end.
        const auto lines = CrLfLines(f.text.substr(0, f.text.size() - (f.endsWithEof ? 1 : 0)));
        f.crLfLines = lines.has_value();
        for (const auto& line : lines.value_or(std::vector<std::string>{})) f.records.push_back(DecodeSRecord(line));
        // Points at the block being filled, null outside one. emplace_back may move the older
        // blocks, but the pointer is taken anew from the same call. S3 records before an S0 or
        // after an S7 stay in records but reach neither blocks nor memory.
        std::vector<Record>* current = nullptr;
        for (const Record& r : f.records) {
            if (r.type == '0')
                current = &f.blocks.emplace_back();
            else if (r.type == '3' && current != nullptr)
                current->push_back(r);
            else if (r.type == '7')
                current = nullptr;
        }
        for (const auto& block : f.blocks)
            for (const Record& r : block)
                for (std::size_t i = 0; i < r.data.size(); ++i)
                    f.memory[r.address + static_cast<uint32_t>(i)] = r.data[i];
        return f;
    }();
    return file;
}

class RxMot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file_.endsWithEof) << "the text ends with one 0x1A";
        ASSERT_TRUE(file_.crLfLines) << "every line must end in CR LF, the 0x1A follows the last";
    }
    const RxMotFile& file_ = LoadRxMot();
    const std::string& text_ = file_.text;
    const std::vector<Record>& records_ = file_.records;
    const std::vector<std::vector<Record>>& blocks_ = file_.blocks;
};

TEST_F(RxMot, IsTwoBlocksOfS3RecordsEachOpenedByS0AndClosedByS7)
{
    std::string types;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        EXPECT_TRUE(records_[i].valid) << "line " << i + 1;
        // Adds a type unless it continues a run of S3, so S0 S3 S3 S3 S7 gives 037. A repeated S0
        // or S7 would still show twice.
        if (types.empty() || records_[i].type != '3' || types.back() != '3') types += records_[i].type;
    }
    EXPECT_EQ(types, "037037") << "record types, each run of S3 written once";
    // SetUp has already seen a 0x1A at the end, so a count of one rules out another inside the
    // text.
    EXPECT_EQ(std::count(text_.begin(), text_.end(), '\x1A'), 1);
}

TEST_F(RxMot, FirstBlockIsTheTop16KiBAndSecondTheApplicationArea)
{
    ASSERT_EQ(blocks_.size(), 2u);
    struct Window {
        uint32_t first, last;
    };
    // Both ends of a window are inclusive, as the check on the last byte of each record expects.
    const Window windows[] = {{standin::kRxTopBlockStart, standin::kRxFlashEnd},
                              {standin::kRxCrcAreaStart, standin::kRxCrcAreaEnd}};
    for (std::size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE("block " + std::to_string(b + 1));
        ASSERT_FALSE(blocks_[b].empty());
        // 64 bits wide, so a record ending at 0xFFFFFFFF moves next to 0x100000000 instead of
        // wrapping to 0 and letting any later address pass.
        uint64_t next = windows[b].first;  // records ascend without overlap
        for (const Record& r : blocks_[b]) {
            EXPECT_GE(r.address, next);
            // An empty record would put last one below its own address, so the test stops before
            // computing it.
            ASSERT_FALSE(r.data.empty());
            const uint64_t last = uint64_t{r.address} + r.data.size() - 1;
            EXPECT_LE(last, windows[b].last) << std::hex << r.address;
            next = last + 1;
        }
    }
}

TEST_F(RxMot, RecordsHoldMostlySixteenBytesAndSomeFewer)
{
    std::size_t full = 0, shorter = 0;
    for (const auto& block : blocks_)
        for (const Record& r : block) {
            EXPECT_LE(r.data.size(), 16u);
            (r.data.size() == 16 ? full : shorter)++;
        }
    EXPECT_GT(shorter, 0u);
    EXPECT_GT(full, 20 * shorter);
}

TEST_F(RxMot, LeavesWhole256ByteBlocksErasedBetweenProgrammedOnes)
{
    const auto& memory = file_.memory;
    const uint32_t blocks = standin::kRxCrcAreaSize / 256;
    std::vector<bool> programmed(blocks, false);
    // A block counts as programmed as soon as one record writes a byte in it, whatever the value.
    // Offset 0x1FF, for example, marks block 1.
    for (const auto& [address, value] : memory) {
        if (address >= standin::kRxCrcAreaStart && address <= standin::kRxCrcAreaEnd)
            programmed[(address - standin::kRxCrcAreaStart) / 256] = true;
    }
    // An erased block with program on both sides is what the programmer must skip.
    int erasedInside = 0;
    // Counts only gaps exactly one block wide: programmed, erased, programmed adds 1, while two
    // erased blocks side by side add nothing. The loop bounds keep both neighbours inside the
    // vector.
    for (uint32_t b = 1; b + 1 < blocks; ++b) erasedInside += programmed[b - 1] && !programmed[b] && programmed[b + 1];
    EXPECT_GT(erasedInside, 0);
}

TEST_F(RxMot, CarriesTheRomVersionTextInsideTheCrcArea)
{
    EXPECT_EQ(TextAt(file_.memory, standin::kRomVersionAddress, standin::kVersionTextLength), standin::kRomVersionText);
}

// ---- sounds ----

uint32_t Little(const std::string& bytes, std::size_t at, unsigned width)
{
    uint32_t value = 0;
    // Goes from the highest byte down, so 40 1F with width 2 gives 0x1F40, or 8000. There is no
    // bounds check: the caller must know that at + width lies within the text.
    for (unsigned i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

TEST(Sounds, AreShortAudibleMono16BitPcmWaves)
{
    for (const char* name : {"Sound_ring5.wav", "Sound_alarm1.wav"}) {
        SCOPED_TRACE(name);
        const std::string wav = ReadFile(ResourcesDir() / "sounds" / name);
        // The fixed offsets below reach up to byte 43, so a shorter file must stop the test here.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(Little(wav, 4, 4), wav.size() - 8);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(Little(wav, 16, 4), 16u);
        EXPECT_EQ(Little(wav, 20, 2), 1u) << "PCM";
        EXPECT_EQ(Little(wav, 22, 2), 1u) << "mono";
        const uint32_t rate = Little(wav, 24, 4);
        EXPECT_EQ(Little(wav, 28, 4), rate * 2) << "byte rate";
        EXPECT_EQ(Little(wav, 32, 2), 2u) << "block align";
        EXPECT_EQ(Little(wav, 34, 2), 16u) << "bits per sample";
        EXPECT_EQ(wav.substr(36, 4), "data");
        const uint32_t dataSize = Little(wav, 40, 4);
        // The samples must fill the file to its end, with no chunk after them; the peak loop and
        // the check of the last sample depend on it.
        ASSERT_EQ(dataSize, wav.size() - 44);
        ASSERT_GT(rate, 0u);
        EXPECT_LE(dataSize / 2, rate / 2) << "at most half a second";

        int peak = 0;
        // The cast to int16_t restores the sign, so 0xE0C0 counts as -8000 and a negative swing
        // can set the peak too.
        for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
            peak = std::max(peak, std::abs(static_cast<int16_t>(Little(wav, at, 2))));
        EXPECT_GT(peak, 8000) << "audible";
        // Starting and ending at silence keeps the speaker from clicking.
        EXPECT_LT(std::abs(static_cast<int16_t>(Little(wav, 44, 2))), 300);
        EXPECT_LT(std::abs(static_cast<int16_t>(Little(wav, wav.size() - 2, 2))), 300);
    }
}

// ---- resource lists ----

// prefix + alias -> file, as rcc reads it.
std::map<std::string, std::string> ResourceEntries(const std::string& qrc)
{
    std::map<std::string, std::string> entries;
    // The lazy match stops at the first closing tag, so each block keeps its own prefix, and
    // [\s\S] lets the body span lines.
    const std::regex block(R"re(<qresource prefix="([^"]*)">([\s\S]*?)</qresource>)re");
    const std::regex file(R"re(<file alias="([^"]*)">([^<]*)</file>)re");
    for (std::sregex_iterator b(qrc.begin(), qrc.end(), block), end; b != end; ++b) {
        // A named copy, because the inner iterator keeps pointing into this string while it runs.
        const std::string body = (*b)[2];
        // Prefix /WAVE and alias Sound_ring5 give the key /WAVE/Sound_ring5. A key that occurs
        // twice keeps its last file.
        for (std::sregex_iterator f(body.begin(), body.end(), file); f != end; ++f)
            entries[(*b)[1].str() + "/" + (*f)[1].str()] = (*f)[2];
    }
    return entries;
}

TEST(ResourceLists, NameTheCarriedFiles)
{
    struct Case {
        const char* qrc;
        const char* resource;
        const char* file;
    };
    const Case cases[] = {
        {"updater.qrc", "/HEXDATA/HexData1", "firmware/rx231.mot"},
        {"updater.qrc", "/WAVE/Sound_ring5", "sounds/Sound_ring5.wav"},
        {"updater.qrc", "/WAVE/Sound_alarm1", "sounds/Sound_alarm1.wav"},
        {"chipupdater.qrc", "/HEXDATA/ChipHex1", "firmware/chip.hex"},
        {"chipupdater.qrc", "/STYLE/ChipStyle", "styles/chipupdater.qss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qrc) + " " + c.resource);
        const auto entries = ResourceEntries(ReadFile(ResourcesDir() / c.qrc));
        const auto it = entries.find(c.resource);
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->second, c.file);
        EXPECT_TRUE(fs::is_regular_file(ResourcesDir() / it->second));
    }
}

// ---- generator ----

struct ScratchFolder {
    fs::path path;
    ~ScratchFolder()
    {
        // The error code overload reports failure without throwing, so a failed removal cannot end
        // the run from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(Generator, RewritesTheCommittedFilesByteForByte)
{
    const fs::path generator = EnvPath("ZEL_BIN_DIR") / "zel-make-standin-images";
    ASSERT_TRUE(fs::exists(generator)) << generator;
    std::string scratch = (fs::temp_directory_path() / "zel-standin-XXXXXX").string();
    // mkdtemp makes the folder and writes its real name over the XXXXXX in place, so scratch holds
    // the final path only after this call.
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    // Declared as soon as the folder exists, so it is removed even when a later ASSERT leaves the
    // test early.
    const ScratchFolder cleanup{scratch};

    const std::string command = "'" + generator.string() + "' '" + scratch + "' > /dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status rather than the exit code, so both macros are needed to
    // tell a normal end with code 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    for (const char* file :
         {"firmware/rx231.mot", "firmware/chip.hex", "sounds/Sound_ring5.wav", "sounds/Sound_alarm1.wav"}) {
        SCOPED_TRACE(file);
        const std::string fresh = ReadFile(fs::path{scratch} / file);
        // ReadFile gives an empty string for a missing file, so without this check two missing
        // files would compare as equal.
        ASSERT_FALSE(fresh.empty());
        EXPECT_TRUE(fresh == ReadFile(ResourcesDir() / file)) << "rerun the standin-images target and commit";
    }
}

}  // namespace
