#pragma once
// The chip updater's frames, built from their fields.
//
// Reader frames: STX 0x02, 0x00, command letter, L, L data bytes, ETX 0x03, checksum, CR.
// Chip frames:   0xBB, type, [code, N high, N low], N parameter bytes, 0x7E, CRC high,
//                CRC low. The code and N are left out in type "W"; the CRC is the
//                CRC-16/CCITT-FALSE of everything from the type through the 0x7E.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::chip {

using Frame = std::vector<uint8_t>;

// The bytes with a meaning of their own in the two frame families.
enum FrameByte : uint8_t {
    kChipStart = 0xBB,
    kChipEndMark = 0x7E,
    kTypeCommand = 0x00,
    kTypeBlock = 0x57,  // "W": address and data, no code, no length
    kTypeBurst = 0x58,  // "X"
    kCodeBegin = 0xB1,  // also the code of a burst
    kCodeEnd = 0x08,
    kLetterRestartU = 0x55,  // "U"
    kLetterRestartN = 0x4E,  // "N"
    kParamCode = 0x74,       // first data byte of ReadParam / TxSetParamData
    kHandshakeParam = 0xFF,
};

// Any reader frame; at most 255 data bytes (more are cut off).
Frame ReaderFrame(uint8_t letter, std::span<const uint8_t> data);

Frame RequestChipVersionFrame();                                   // "U" 90 00
Frame RestartFrame(uint8_t letter);                                // letter "U" or "N", data 9D
Frame DousaModeSetFrame();                                         // "N", seven 00
Frame ReadParamFrame(uint8_t param);                               // "O" 74 param
Frame TxSetParamDataFrame(uint8_t param, uint8_t d0, uint8_t d1);  // "N" 74 param d0 d1

// Any chip frame; params is what stands between the header and the 0x7E.
Frame ChipFrame(uint8_t type, uint8_t code, std::span<const uint8_t> params);

Frame BeginChipWriteFrame();  // BB 00 B1 00 00 7E 09 30
Frame EndChipWriteFrame();    // BB 00 08 00 00 7E 0B 96
// The address (high byte first) stands in front of the data.
Frame WriteChipBlockFrame(uint16_t address, std::span<const uint8_t> data);
Frame WriteChipBurstFrame(uint16_t address, std::span<const uint8_t> data);

// The version characters of a reply to RequestChipVersion: its data bytes from the third
// on (frame positions 6 .. L + 3), one character per byte. Empty when the reply carries
// fewer than three data bytes. reply holds at least L + 7 bytes.
std::string ChipVersionText(std::span<const uint8_t> reply);

}  // namespace zel::chip
