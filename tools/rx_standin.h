#pragma once
// The stand-in RX231 firmware: a flash image and the S-record text the updater carries.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::tools {

struct AddressRun {
    uint32_t start;
    uint32_t length;
};

struct RxStandin {
    std::vector<uint8_t> flash;       // the whole user flash, 0xFF where nothing is written
    std::vector<AddressRun> topRuns;  // what the first block's records cover (top 16 KiB)
    std::vector<AddressRun> appRuns;  // what the second block's records cover
};

RxStandin MakeRxStandin(uint64_t seed);

// Two blocks, each S0 .. S3 records .. S7, CR LF ended, then one 0x1A.
std::string RxSRecordText(const RxStandin& image);

}  // namespace zel::tools
