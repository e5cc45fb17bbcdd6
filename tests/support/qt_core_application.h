#pragma once
// One QCoreApplication for the whole test program (see qt_environment.h): for tests without
// widgets, such as those that run the built programs as processes.
#include <QCoreApplication>

#include "tests/support/qt_environment.h"

namespace zel::test {

inline const testing::Environment* const kQtCoreApplication =
    testing::AddGlobalTestEnvironment(new QtEnvironment<QCoreApplication>);

}  // namespace zel::test
