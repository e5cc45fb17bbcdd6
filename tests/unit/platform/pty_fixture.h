#pragma once
// Real pseudo-terminal pairs and a ports folder for the serial port tests.
// The program side opens the slave through a comN link; the test plays the
// device on the master and keeps a handle of its own on the slave, from which
// it reads back the line settings the program made.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/serial/com_port.h"
#include "sim/pty/line_settings.h"
#include "tests/support/scoped_env.h"

namespace zel::platform::test {

class PtyPair {
public:
    PtyPair()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            return;
        slavePath_ = QString::fromLocal8Bit(name);
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~PtyPair()
    {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    QString SlavePath() const { return slavePath_; }
    void CloseMaster()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // The line settings in force on the slave, as the kernel keeps them.
    zel::pty::LineSettings SlaveSettings() const
    {
        return zel::pty::ReadLineSettings(slave_).value_or(zel::pty::LineSettings{});
    }

    bool WriteMaster(const std::vector<uint8_t>& bytes) const
    {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Waits up to timeoutMs for the master to become readable, then reads once.
    std::vector<uint8_t> ReadMasterOnce(int timeoutMs) const
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return {};
        std::vector<uint8_t> buf(8192);
        const ssize_t n = ::read(master_, buf.data(), buf.size());
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

// A temporary ports folder named by ZEL_COM_DIR for the lifetime of the object.
class ComDir {
public:
    ComDir() = default;
    ComDir(const ComDir&) = delete;
    ComDir& operator=(const ComDir&) = delete;

    QString Path() const { return dir_.path(); }
    QString Entry(int n) const { return QDir(dir_.path()).filePath(QStringLiteral("com%1").arg(n)); }
    bool Link(int n, const QString& target) const { return QFile::link(target, Entry(n)); }
    // A regular file where a link would be expected.
    QString PlainFile(const QString& name) const
    {
        const QString path = QDir(dir_.path()).filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("not a device");
        return path;
    }

private:
    QTemporaryDir dir_;
    zel::test::ScopedEnv env_{"ZEL_COM_DIR", QFile::encodeName(dir_.path()).toStdString()};
};

// A port component set to COM5, which stands for a fresh pseudo-terminal: the test plays the
// device on the pair's master.
class PortOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(ports.Link(5, pty.SlavePath()));
        port.SetPort(QStringLiteral("COM5"));
    }

    PtyPair pty;
    ComDir ports;
    TComPort port;
};

}  // namespace zel::platform::test
