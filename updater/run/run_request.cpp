/*
 * Turns a parsed command line into the request for one run, and a request into the argument list
 * that starts a worker on it. Both directions apply the same exclusions between options, so a new
 * option has to be added to both functions or it is lost on the way to the worker.
 */
#include "updater/run/run_request.h"

namespace zel {

RunRequest RunRequestOf(const UpdaterCommandLine& commandLine, int port)
{
    RunRequest r;
    // A positive argument wins over the command line's own port; 0 remains when neither gives one.
    r.port = port > 0 ? port : commandLine.port.value_or(0);
    r.rewriteMode = commandLine.rewriteMode;
    r.probeOnly = commandLine.probe;
    r.imageFile = commandLine.imageFile;
    if (!r.imageFile.empty()) r.expectVersions = commandLine.expectVersions;
    if (!r.probeOnly) r.bps = commandLine.bps;
    r.skipCurrent = commandLine.skipCurrent && !r.probeOnly && !r.rewriteMode;
    r.debugLines = commandLine.debugLines;
    r.reportFile = commandLine.reportFile;
    return r;
}

std::vector<std::string> WorkerCommandLine(const RunRequest& request)
{
    std::vector<std::string> args;
    if (request.rewriteMode) args.emplace_back("boot");
    args.emplace_back(request.probeOnly ? "--probe" : "--auto");
    args.emplace_back("--port");
    args.push_back(std::to_string(request.port));
    if (!request.imageFile.empty()) {
        args.emplace_back("--image");
        args.push_back(request.imageFile);
        if (request.expectVersions) {
            args.emplace_back("--expect-versions");
            // Both versions travel as one argument joined by a comma: rom A and chip B give "A,B".
            args.push_back(request.expectVersions->rom + "," + request.expectVersions->chip);
        }
    }
    if (request.bps && !request.probeOnly) {
        args.emplace_back("--bps");
        args.push_back(std::to_string(*request.bps));
    }
    if (request.debugLines) args.emplace_back("--debug");
    // RunRequestOf already clears this flag for such runs; testing again covers a request filled
    // in directly.
    if (request.skipCurrent && !request.probeOnly && !request.rewriteMode) args.emplace_back("--skip-current");
    if (!request.reportFile.empty()) {
        args.emplace_back("--report");
        args.push_back(request.reportFile);
    }
    return args;
}

}  // namespace zel
