#include "tools/rx_standin.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "sim/model/standin_layout.h"
#include "tools/fixed_random.h"
#include "tools/record_text.h"

namespace zel::tools {

namespace {

using namespace zel::standin;

constexpr uint32_t kBlockSize = 256;
constexpr uint32_t kRecordBytes = 16;
constexpr uint32_t kAppBlocks = kRxCrcAreaSize / kBlockSize;
// The program occupies the lower part of the application area; the rest stays erased,
// as in a real build.
constexpr uint32_t kUsedAppBlocks = 800;
static_assert(kUsedAppBlocks < kAppBlocks);
// The version text lives in block 1; the blocks up to here always hold program.
constexpr uint32_t kFirstOptionalBlock = 4;

constexpr uint32_t kBootStubStart = kRxTopBlockStart;
constexpr uint32_t kBootStubLength = 0x5F3;  // not a multiple of 16: a short last record
constexpr uint32_t kBootStubHandler = kBootStubStart + 0x10;
constexpr uint32_t kVectorTableStart = 0xFFFFFF80u;
constexpr uint32_t kExceptionVectorsStart = 0xFFFFFFD0u;
constexpr uint32_t kResetVector = 0xFFFFFFFCu;

uint8_t* At(RxStandin& image, uint32_t address)
{
    return &image.flash[address - kRxFlashStart];
}

void FillRandom(RxStandin& image, AddressRun run, FixedRandom& random)
{
    std::generate_n(At(image, run.start), run.length, [&] { return random.Byte(); });
}

void PutWord(RxStandin& image, uint32_t address, uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i) *At(image, address + i) = static_cast<uint8_t>(value >> (8 * i));
}

// A small boot stub and the fixed vector table; option settings and the ID code stay
// erased, so the stand-in is not protected by an ID code.
void FillTopBlock(RxStandin& image, FixedRandom& random)
{
    const AddressRun stub{kBootStubStart, kBootStubLength};
    FillRandom(image, stub, random);
    for (uint32_t a = kExceptionVectorsStart; a < kResetVector; a += 4) PutWord(image, a, kBootStubHandler);
    PutWord(image, kResetVector, kBootStubStart);
    image.topRuns = {stub, {kVectorTableStart, kRxFlashEnd - kVectorTableStart + 1}};
}

// Program blocks with a few erased 256-byte blocks between them; a run of program that
// ends before an erased block ends part-way through its last block.
void FillApplicationArea(RxStandin& image, FixedRandom& random)
{
    uint32_t block = 0;
    while (block < kUsedAppBlocks) {
        uint32_t end = block + 1;
        while (end < kUsedAppBlocks && (end < kFirstOptionalBlock || random.Below(24) != 0)) ++end;
        const uint32_t trimmed = random.Below(kBlockSize - 1);
        const AddressRun run{kRxCrcAreaStart + block * kBlockSize, (end - block) * kBlockSize - trimmed};
        FillRandom(image, run, random);
        image.appRuns.push_back(run);
        block = end + 1;  // block `end` stays erased
    }
    std::copy(kRomVersionText.begin(), kRomVersionText.end(), At(image, kRomVersionAddress));
}

void AppendBlock(std::string& text, const RxStandin& image, std::string_view header,
                 const std::vector<AddressRun>& runs)
{
    const std::span<const uint8_t> name{reinterpret_cast<const uint8_t*>(header.data()), header.size()};
    text += SRecordLine('0', 0, 2, name);
    for (const AddressRun& run : runs) {
        for (uint32_t offset = 0; offset < run.length; offset += kRecordBytes) {
            const uint32_t address = run.start + offset;
            const uint32_t length = std::min(kRecordBytes, run.length - offset);
            text += SRecordLine('3', address, 4, {&image.flash[address - kRxFlashStart], length});
        }
    }
    text += SRecordLine('7', kBootStubStart, 4, {});
}

}  // namespace

RxStandin MakeRxStandin(uint64_t seed)
{
    RxStandin image;
    image.flash.assign(kRxFlashSize, 0xFF);
    FixedRandom random{seed};
    FillTopBlock(image, random);
    FillApplicationArea(image, random);
    return image;
}

std::string RxSRecordText(const RxStandin& image)
{
    std::string text;
    AppendBlock(text, image, "rx231 top", image.topRuns);
    AppendBlock(text, image, "rx231 app", image.appRuns);
    text += '\x1A';
    return text;
}

}  // namespace zel::tools
