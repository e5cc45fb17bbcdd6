#pragma once
// The stand-in's state as JSON, written when it ends so that tests can see what a
// program did to the reader.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/model/adapter_latency.h"
#include "sim/model/reader_model.h"
#include "sim/model/sim_options.h"

namespace zel::sim {

// What the serving side saw on the line.
struct LineStats {
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t replies = 0;
    bool hungUp = false;          // the line was closed by the hang-up fault
    uint32_t lastLineBaud = 0;
    std::vector<std::string> faultsInjected;  // line faults acted out (split, hang-up)
    AdapterStats adapter;                     // what --adapter-latency-ms held
};

// Keys: mode, listenBaud, romVersion, chipVersion, flash {crc, crcHex, sha256},
// chip {sha256, unlocked, written}, counts {reader {...}, boot {...}}, idCodesTried,
// handshakeModes, garbageBytes, strayBytes, silencedBytes, noiseBytesSent, bootEntries,
// faultsConfigured, faultsInjected, line {bytesIn, bytesOut, replies, hungUp, lastLineBaud},
// adapter {latencyMs, holds, heldBytes, largestHoldBytes, longestHoldMs}.
// ID codes are named, never written out: "IdCode1", "IdCode2" for the accepted one, "rejected".
std::string StateJson(const ReaderModel& model, const SimOptions& options, const LineStats& line);

// A JSON string literal; bytes outside printable ASCII become \u00XX.
std::string JsonString(const std::string& text);

}  // namespace zel::sim
