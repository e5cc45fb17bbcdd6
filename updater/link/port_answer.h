#pragma once
// What one port said when the port dialog's "R/Wを探す" asked it, once.
enum class TPortAnswer {
    Answered,   // a reader answered the detection frame
    Silent,     // the port opened, nothing answered
    Busy,       // another program holds the port: not touched
    NotOpened,  // the port did not open otherwise
};
