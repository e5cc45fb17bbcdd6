#pragma once
// One QApplication for the whole test program (see qt_environment.h).
#include <QApplication>

#include "tests/support/qt_environment.h"

namespace zel::test {

inline const testing::Environment* const kQtApplication =
    testing::AddGlobalTestEnvironment(new QtEnvironment<QApplication>);

}  // namespace zel::test
