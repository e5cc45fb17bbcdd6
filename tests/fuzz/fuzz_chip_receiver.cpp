#include <cstdlib>

#include "chipupdater/core/chip_receiver.h"

// Any byte stream: the receiver never leaves its frame buffer and keeps a valid state.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zel::chip::ChipReceiver receiver;
    for (size_t i = 0; i < size; ++i) {
        (void)receiver.Feed(data[i]);
        if (receiver.FFrameIndex < 0 || receiver.FFrameIndex > zel::chip::ChipReceiver::kFrameSize) std::abort();
        if (receiver.FParseState < 0 || receiver.FParseState > 2) std::abort();
    }
    return 0;
}
