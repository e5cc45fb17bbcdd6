// Every test leaves the process environment as it found it. A test that sets a variable and
// does not put it back fails here, naming the variable, instead of making a later test pass or
// fail by the order the tests happen to run in. Linked into every test program (see
// tests/CMakeLists.txt); ScopedEnv is the way to change a variable for a test.
#include <gtest/gtest.h>

#include <map>
#include <string>

extern char** environ;

namespace {

using Variables = std::map<std::string, std::string>;

Variables Snapshot()
{
    Variables variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

std::string Describe(const Variables& before, const Variables& after)
{
    std::string changes;
    auto note = [&changes](const std::string& name, const std::string& change) {
        changes += "\n  " + name + ": " + change;
    };
    for (const auto& [name, value] : before) {
        const auto now = after.find(name);
        if (now == after.end())
            note(name, "removed (was '" + value + "')");
        else if (now->second != value)
            note(name, "'" + value + "' became '" + now->second + "'");
    }
    for (const auto& [name, value] : after)
        if (!before.contains(name)) note(name, "added as '" + value + "'");
    return changes;
}

class EnvironmentGuard : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { before_ = Snapshot(); }
    // Called before the result printer's OnTestEnd, so the failure counts for this test.
    void OnTestEnd(const testing::TestInfo&) override
    {
        const std::string changes = Describe(before_, Snapshot());
        if (!changes.empty()) ADD_FAILURE() << "the test left the environment changed:" << changes;
    }

private:
    Variables before_;
};

[[maybe_unused]] const bool kGuardListening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentGuard);
    return true;
}();

}  // namespace
