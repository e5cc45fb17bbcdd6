#pragma once
// The updater's settings record. It exists twice, in the main window and in the link,
// and is copied whole between them; the field names are the keys of the settings file.
#include <cstdint>

struct TLinkSettings {
    int32_t Port = 1;           // n of the serial port "COMn"
    int32_t BaudRate = 115200;  // bit/s of the link to the reader
    int32_t ParityBits = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t FlowCont = 0;       // 1 hardware, 2 software, anything else none
    int32_t BpsMode = 4;        // write speed index: 0 9600 ... 4 115200 bit/s
    uint8_t teibai1 = 4;        // multiplication ratio 1 of the microcontroller clock
    uint8_t teibai2 = 2;        // multiplication ratio 2
    float freq = 13.56f;        // input clock, MHz
    int32_t BPSspeed = 115200;  // bit/s of the boot-mode programming
    int32_t fCPUType = 5;       // 5 = RX231
    int32_t fROMSize = 11;      // 11 = 256 KiB flash
};
