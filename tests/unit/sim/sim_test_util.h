#pragma once
// Small helpers for the reader stand-in's tests: bytes from hex text, a configured reader.
#include "sim/model/reader_config.h"
#include "tests/support/hex_bytes.h"

namespace zel::sim::test {

using ::zel::test::Hex;

inline InstallationValues TestInstallation()
{
    InstallationValues v;
    v.programModeCode = "314159265";
    v.idCode1 = "ABCDEFGHIJKLMNOP";
    v.idCode2 = "0123456789abcdef";
    v.handshakeSeed0 = 0x1D0F;
    v.handshakeSeed1 = 0xA5C3;
    return v;
}

inline ReaderConfig TestConfig()
{
    ReaderConfig config;
    config.installation = TestInstallation();
    return config;
}

}  // namespace zel::sim::test
