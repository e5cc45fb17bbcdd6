/*
 * Feeds any byte stream, one byte at a time, to a LineReceiver.
 */
#include "sim/model/line_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zel::sim::LineReceiver receiver;
    for (size_t i = 0; i < size; ++i) (void)receiver.Push(data[i]);
    return 0;
}
