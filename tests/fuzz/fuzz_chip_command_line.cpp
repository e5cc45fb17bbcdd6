#include "chipupdater/core/chip_command_line.h"
#include "tests/fuzz/fuzz_lines.h"

// Arguments separated by NUL bytes; parsing must never crash or throw.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)zel::ParseChipCommandLine(FuzzArgs(data, size));
    return 0;
}
