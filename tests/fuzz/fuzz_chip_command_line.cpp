#include "chipupdater/core/chip_command_line.h"

// Arguments separated by NUL bytes; parsing must never crash or throw.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    (void)zel::ParseChipCommandLine(args);
    return 0;
}
