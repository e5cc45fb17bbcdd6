#pragma once
// What the window tests of the station and the line set up alike: a user data folder of their
// own (the workers' data folder is the fallback under it: build/bin holds a file of that
// folder's name), the window's boxes answered by script and kept, stand-ins on pseudo-terminals.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "platform/window/message_service.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"

namespace zel::test {

template <class Window>
class StandInWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FUserData.isValid());
        FUserDataEnv = std::make_unique<ScopedEnv>("XDG_DATA_HOME", FUserData.path().toStdString());
        zel::platform::MessageService::ClearHistory();
        zel::platform::MessageService::SetScript([this](const zel::platform::MessageRequest& request) {
            FAsked.append(request);
            return FAnswer;
        });
    }
    void TearDown() override
    {
        // The window before the script it may still ask.
        FWindow.reset();
        zel::platform::MessageService::ClearScript();
    }

    int StartStandIn(const QStringList& flags = {})
    {
        const int com = FPorts.Start(flags);
        EXPECT_GT(com, 0) << FPorts.LastError().toStdString();
        return com;
    }

    // Declared first, so that the stand-ins outlive the window and its workers.
    StandInPorts FPorts;
    QTemporaryDir FUserData;
    std::unique_ptr<ScopedEnv> FUserDataEnv;
    std::unique_ptr<Window> FWindow;
    // What every box is answered, and the boxes asked.
    zel::platform::MsgButton FAnswer = zel::platform::MsgButton::No;
    QList<zel::platform::MessageRequest> FAsked;
};

}  // namespace zel::test
