#pragma once
// The command line of zel-reader-sim.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/model/reader_config.h"

namespace zel::sim {

struct SimOptions {
    ReaderConfig reader;
    InstallationValues installationFlags;  // given on the command line; replace the file's
    std::string installationFile;          // --installation, else $ZEL_INSTALLATION
    std::string comDir;                    // --com-dir, else $ZEL_COM_DIR
    int comNumber = 0;                     // 0: the first free number from 1 on
    std::string stateFile;
    double maxSeconds = 0;        // 0: until SIGTERM
    bool exitWithParent = false;  // end when the process that started it ends
    // The reader at the far end of the cable starts disconnected: the line stays, nothing
    // reaches the reader and nothing answers until SIGUSR1 connects it (SIGUSR1 toggles).
    bool disconnected = false;
    // Each SIGUSR1 that connects the reader connects another one: a reader from the box (the
    // start versions, no faults, its firmware running), as an operator swaps readers.
    bool swapOnConnect = false;
    bool pace = false;
    int adapterLatencyMs = 0;    // hold replies as a USB-serial adapter does; 0: off
    std::string transcriptFile;  // write every byte on the line there; empty: none
    bool splitReplies = false;
    int hangupAfterReplies = 0;   // close the line at the first input after the N-th reply; 0: never
    bool idCodeRequired = false;  // boot program wants an ID code; only IdCode2 passes
    bool help = false;
    bool version = false;
};

struct SimOptionsParse {
    SimOptions options;
    std::string error;  // empty on success
};

using EnvLookup = std::function<const char*(const char*)>;

// args without the program name. The environment supplies the defaults of --com-dir and
// --installation.
SimOptionsParse ParseSimOptions(const std::vector<std::string>& args, const EnvLookup& env);

// Merges the installation file's values (may be empty) under the command-line ones and
// sets what depends on them. Returns an error text, or empty.
std::string CompleteSimOptions(SimOptions& options, const InstallationValues& fromFile);

// The --help text: every flag with its argument and meaning.
std::string SimHelpText();

}  // namespace zel::sim
