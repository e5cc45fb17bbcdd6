/*
 * Cuts the input into chunks and feeds them to one ReaderModel, so state from one chunk meets the
 * next at another speed.
 */
#include "sim/model/reader_model.h"

// The first byte picks the line speed of each chunk; the reader must survive any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kBauds[] = {9600, 19200, 38400, 57600, 115200};
    zel::sim::ReaderConfig config;
    config.installation.programModeCode = "123456789";
    config.installation.idCode1 = std::string(16, 'A');
    config.installation.idCode2 = std::string(16, 'B');
    config.installation.handshakeSeed0 = 0x1234;
    config.installation.handshakeSeed1 = 0x4321;
    config.startInBoot = size > 0 && (data[0] & 0x80);
    zel::sim::ReaderModel model(config);
    size_t i = 0;
    while (i < size) {
        const uint32_t baud = kBauds[data[i] % 5];
        // The deciding byte is fed too: 67 gives 67 % 5 = 2, so 38400, and 1 + 67 % 64 = 4 bytes.
        const size_t chunk = std::min<size_t>(size - i, 1 + data[i] % 64);
        (void)model.Feed(data + i, chunk, baud);
        i += chunk;
    }
    return 0;
}
