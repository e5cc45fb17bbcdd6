#pragma once
// A test that talks to the reader stand-in itself, as a program would, through a client on
// the stand-in's port (raw, 115200 bit/s at the start).
#include <gtest/gtest.h>

#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_client.h"
#include "tests/support/sim_fixture.h"

namespace zel::test {

class SimClientTest : public testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    void StartSim(std::vector<std::string> flags = {})
    {
        sim_ = std::make_unique<SimFixture>(std::move(flags));
        ASSERT_EQ(sim_->Start(), "");
        ASSERT_TRUE(client_.Open(sim_->LinkPath(), 115200)) << sim_->LinkPath();
    }

    // Closes the client, ends the stand-in and returns its state.
    QJsonObject StopSim()
    {
        client_.Close();
        QJsonObject state = sim_->Stop();
        EXPECT_FALSE(state.isEmpty()) << sim_->LastError();
        return state;
    }

    // The default deadline is generous for a loaded machine: a reply that comes ends it at once.
    Bytes Ask(const Bytes& request, std::size_t replyCount, int timeoutMs = 30000)
    {
        return client_.Exchange(request, replyCount, timeoutMs);
    }

    std::unique_ptr<SimFixture> sim_;
    PtyClient client_;
};

}  // namespace zel::test
