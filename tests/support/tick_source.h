#pragma once
// The program's tick replaced for a scope; afterwards the system tick counts again.
#include "common/timeout_clock.h"

namespace zel::test {

class ScopedTickSource {
public:
    explicit ScopedTickSource(zel::TickSource source) { zel::SetTickSource(std::move(source)); }
    ~ScopedTickSource() { zel::SetTickSource({}); }
    ScopedTickSource(const ScopedTickSource&) = delete;
    ScopedTickSource& operator=(const ScopedTickSource&) = delete;
};

}  // namespace zel::test
