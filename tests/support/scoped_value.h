#pragma once
// A program-wide variable (NormalMode, CanCloseFlag, ...) set for a scope and put back as it
// was afterwards, so that no test depends on what an earlier one left behind.
#include <type_traits>
#include <utility>

namespace zel::test {

template <class T>
class ScopedValue {
public:
    ScopedValue(T& variable, std::type_identity_t<T> value) : variable_(variable), old_(variable)
    {
        variable_ = std::move(value);
    }
    ~ScopedValue() { variable_ = std::move(old_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    T old_;
};

}  // namespace zel::test
