#pragma once
// Starts zel-reader-sim for an end-to-end test in a fresh ports folder, with an
// installation file of test values, and reads its state back when it ends.
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zel::test {

// Installation values used only by tests.
struct SimInstallation {
    std::string programModeCode = "314159265";
    std::string idCode1 = "ABCDEFGHIJKLMNOP";
    std::string idCode2 = "0123456789abcdef";
    uint16_t handshakeSeed0 = 0x1D0F;
    uint16_t handshakeSeed1 = 0xA5C3;
};

// The text of an installation file holding these values (section [Installation]).
std::string InstallationText(const SimInstallation& installation);
// The same text with one key's line changed: its value replaced, or (nullopt) the line left out.
std::string InstallationTextWith(const std::string& key, const std::optional<std::string>& value,
                                 const SimInstallation& installation = {});

class ScopedEnv;

class SimFixture {
public:
    explicit SimFixture(std::vector<std::string> flags = {}, SimInstallation installation = {});
    ~SimFixture();
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;

    // Writes the installation file, sets ZEL_COM_DIR and ZEL_INSTALLATION for this process
    // (and so for every program the test starts) until the fixture ends, starts the stand-in
    // and waits until its link exists. Returns an error text, or empty.
    std::string Start();
    // SIGTERM, wait for the end, and the state file parsed; an empty object when any of it
    // failed (LastError() says why).
    QJsonObject Stop();

    QString ComDir() const { return QString::fromStdString(comDir_); }
    int ComNumber() const { return comNumber_; }
    QString ComName() const { return QStringLiteral("COM%1").arg(comNumber_); }
    // The comN link, which programs open as their port.
    std::string LinkPath() const { return comDir_ + "/com" + std::to_string(comNumber_); }
    std::string InstallationPath() const { return root_ + "/installation.ini"; }
    const SimInstallation& Installation() const { return installation_; }
    const std::string& LastError() const { return error_; }
    bool Running() const { return pid_ > 0; }

private:
    std::string WaitForListening(int stdoutFd);
    bool WaitForExit(int timeoutMs);

    std::vector<std::string> flags_;
    SimInstallation installation_;
    std::string root_;
    std::string comDir_;
    int comNumber_ = 0;
    pid_t pid_ = -1;
    std::string error_;
    std::unique_ptr<ScopedEnv> comDirEnv_;
    std::unique_ptr<ScopedEnv> installationEnv_;
};

}  // namespace zel::test
