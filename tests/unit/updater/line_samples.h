/*
 * Builds finished readers and a station's context with fixed values, which the tests compare
 * against literally. FailedReader and CurrentReader start from UpdatedReader and change what
 * differs, so a change there reaches both; OtherModelReader starts empty. StationContext supplies
 * what a record needs beside the reader. Each call returns its own copy, which a test may alter
 * freely.
 */
#pragma once
// Finished readers as the line mode meets them, and the context of a station, for the
// tests of the records, the tally and the journal entries.
#include <string>
#include <vector>

#include "updater/core/run_report.h"
#include "updater/line/line_record.h"

namespace zel::test {

inline RunReport UpdatedReader(int port = 3)
{
    RunReport r;
    r.port = port;
    r.device = "/dev/ttyUSB2";
    r.result = kResultOk;
    r.exitCode = 0;
    // The blanks at the end belong to the value: the journal test expects them unchanged.
    r.model = "ZR-1000  ";
    r.romBefore = "2.05R231 ";
    r.chipBefore = "2.05CHIP ";
    r.romAfter = "2.10R231 ";
    r.chipAfter = "2.10CHIP ";
    r.seconds = 31.64;
    return r;
}

inline RunReport FailedReader(int port = 4)
{
    RunReport r = UpdatedReader(port);
    r.result = kResultNg;
    r.exitCode = 1;
    r.failStage = 3;
    r.failStep = "program";
    r.cause = "the reader stopped answering while programming";
    r.advice = {"Connect the reader again and run the update in rewrite mode.", "ZELFWUpdate --rewrite --port 4"};
    // Cleared because the copy from UpdatedReader carries the versions after a finished update.
    r.romAfter.clear();
    r.chipAfter.clear();
    return r;
}

inline RunReport CurrentReader(int port = 5)
{
    RunReport r = UpdatedReader(port);
    r.result = "current";
    r.romBefore = r.romAfter;
    r.chipBefore = r.chipAfter;
    r.seconds = 0.4;
    return r;
}

inline RunReport OtherModelReader(int port = 6)
{
    RunReport r;
    r.port = port;
    r.device = "/dev/ttyUSB5";
    r.result = kResultNoReader;
    r.exitCode = 2;
    // The result is the same as for a silent port; the model is what sets this reader apart, and
    // the tally counts it as 対応外.
    r.model = "ZR-2000  ";
    r.romBefore = "1.00R900 ";
    r.seconds = 0.3;
    return r;
}

inline LineRecordContext StationContext(const std::string& station = "line1")
{
    LineRecordContext c;
    c.version = "1.4.0.0";
    c.image = "carried image";
    c.imageCrc = "0x400C";
    c.host = "bench-07";
    c.station = station;
    c.slot = {"A10K3XQ2", "usb-FTDI_FT232R_USB_UART_A10K3XQ2-if00-port0", "pci-0000:00:14.0-usb-0:3.2:1.0-port0"};
    c.label = "SN-0042";
    c.start = "2026-12-15T21:04:05.123Z";
    c.end = "2026-12-15T21:04:36.907Z";
    return c;
}

}  // namespace zel::test
