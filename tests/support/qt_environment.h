#pragma once
// One Qt application object for a whole test program: made before the first test and deleted
// after the last, so timers, serial port events and (with QApplication) widgets work in every
// test. A test program includes qt_application.h (widgets) or qt_core_application.h (no
// widgets, e.g. one that only runs the programs as processes), never both.
//
// A test program started by hand gets what CTest gives it: the offscreen platform and the
// unattended mode, unless the caller set them otherwise. Both are put back after the last test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/scoped_env.h"

namespace zel::test {

template <class App>
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        platform_ = DefaultFor("QT_QPA_PLATFORM", "offscreen");
        unattended_ = DefaultFor("ZEL_UNATTENDED", "1");
        static int argc = 1;
        static char name[] = "zel-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<App>(argc, argv);
    }
    void TearDown() override
    {
        app_.reset();
        unattended_.reset();
        platform_.reset();
    }

private:
    static std::unique_ptr<ScopedEnv> DefaultFor(const char* name, const char* value)
    {
        if (std::getenv(name)) return nullptr;
        return std::make_unique<ScopedEnv>(name, value);
    }

    std::unique_ptr<App> app_;
    std::unique_ptr<ScopedEnv> platform_;
    std::unique_ptr<ScopedEnv> unattended_;
};

}  // namespace zel::test
