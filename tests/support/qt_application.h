#pragma once
// One QApplication for the whole test program: made before the first test, deleted after
// the last, so widgets, timers and serial port events work in every test.
#include <QApplication>
#include <gtest/gtest.h>

namespace zel::test {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "zel-test";
        static char* argv[] = {name, nullptr};
        FApp = new QApplication(argc, argv);
    }
    void TearDown() override { delete FApp; }

private:
    QApplication* FApp = nullptr;
};

inline const testing::Environment* const kQtApplication =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace zel::test
