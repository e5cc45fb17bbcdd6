#include <cstdlib>

#include "sim/model/boot_program.h"

// Any byte stream: the flash keeps its size and the program never writes outside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> flash(zel::sim::kFlashSize, 0xFF);
    zel::sim::BootProgram boot(flash, {});
    size_t i = 0;
    while (i < size) {
        const size_t chunk = std::min<size_t>(size - i, 1 + data[i] % 300);
        (void)boot.Receive(data + i, chunk);
        i += chunk;
    }
    if (flash.size() != zel::sim::kFlashSize) std::abort();
    return 0;
}
