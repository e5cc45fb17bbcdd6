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
    bool hungUp = false;  // the line was closed by the hang-up fault
    uint32_t lastLineBaud = 0;
    std::vector<std::string> faultsInjected;  // line faults acted out (split, hang-up)
    AdapterStats adapter;                     // what --adapter-latency-ms held
    // Where an exchange's time goes beyond its wire time: how late replies reached the
    // program after they were due (the stand-in's own wake-up), and how long the program
    // took from a reply it had been handed to its next bytes (its turnaround), in total.
    uint64_t replyLateUs = 0;
    uint64_t handovers = 0;  // writes that handed the program what was due
    uint64_t turnaroundUs = 0;
    uint64_t turnarounds = 0;
    // When the first byte came, in microseconds since the Unix epoch (0: none came), so that
    // a benchmark can time a program's start against it.
    uint64_t firstInputEpochUs = 0;
    // Wall-clock milliseconds since the Unix epoch of the link's creation in the ports folder
    // and of the first byte received (0: none), for the time from plugging in to the first byte.
    uint64_t linkCreatedEpochMs = 0;
    uint64_t firstByteEpochMs = 0;
    // Bytes that came while the reader was disconnected (--disconnected): they reached no reader.
    uint64_t bytesWhileDisconnected = 0;
    uint64_t connects = 0;   // how often SIGUSR1 connected the reader
    uint64_t snapshots = 0;  // how often SIGUSR2 asked for the state while the stand-in ran
    uint64_t swaps = 0;      // --swap-on-connect: readers connected in place of the one before
};

// Keys: mode, listenBaud, romVersion, chipVersion, flash {crc, crcHex, sha256},
// chip {sha256, unlocked, written}, counts {reader {...}, boot {...}}, idCodesTried,
// handshakeModes, garbageBytes, strayBytes, silencedBytes, noiseBytesSent, bootEntries,
// faultsConfigured, faultsInjected, line {bytesIn, bytesOut, replies, hungUp, lastLineBaud,
// replyLateUs, handovers, turnaroundUs, turnarounds, firstInputEpochUs, linkCreatedEpochMs,
// firstByteEpochMs, bytesWhileDisconnected, connects},
// adapter {latencyMs, holds, heldBytes, largestHoldBytes, longestHoldMs}.
// ID codes are named, never written out: "IdCode1", "IdCode2" for the accepted one, "rejected".
std::string StateJson(const ReaderModel& model, const SimOptions& options, const LineStats& line);

// A JSON string literal; bytes outside printable ASCII become \u00XX.
std::string JsonString(const std::string& text);

}  // namespace zel::sim
