// The installation file at start: one box names each value a normal update needs that is
// missing or malformed, the places looked at and the command that installs the file, never
// a value; the program goes on to the port dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "platform/window/message_service.h"
#include "updater/window/SDIMAIN.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using zel::platform::MessageService;

// Generous: only the window's first show is waited for.
constexpr int kDeadlineMs = 30000;
const QString kCaption = QStringLiteral("インストール設定ファイル");

struct Case {
    const char* what;
    std::string fileText;   // empty: no file at all
    QStringList says;       // lines the box holds
    QStringList neverSays;  // keys that are fine, and every value
};

TEST(InstallationNotice, BoxAtStartNamesKeysAndPlacesButNoValue)
{
    const zel::test::SimInstallation values;
    const std::string goodCode = values.programModeCode;
    const Case cases[] = {
        {"malformed and missing keys",
         zel::test::InstallationTextWith(
             "IdCode1", std::nullopt,
             {"12ab", values.idCode1, values.idCode2, values.handshakeSeed0, values.handshakeSeed1}),
         {"ProgramModeCode : 値の形式が正しくありません", "IdCode1 : 未設定", "(使用中)",
          "sudo install -D -m 640 -o root -g dialout installation.ini /etc/NORVEK/installation.ini"},
         {"IdCode2", "HandshakeSeed0", "12ab", QString::fromStdString(values.idCode2)}},
        {"no file",
         "",
         {"が見つかりません", "ProgramModeCode : 未設定", "IdCode1 : 未設定", "IdCode2 : 未設定",
          "HandshakeSeed0 : 未設定", "sudo install"},
         {"(使用中)"}},
        {"a complete file", zel::test::InstallationText(values), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/bin") && QDir().mkpath(root.path() + "/ports"));
        const QString file = root.path() + "/installation.ini";
        if (!c.fileText.empty()) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.fileText.data(), static_cast<qint64>(c.fileText.size()));
        }
        // Only the test's places: the named file, and configuration folders of the test.
        zel::test::ScopedEnv installation("ZEL_INSTALLATION", file.toStdString());
        zel::test::ScopedEnv config("XDG_CONFIG_HOME", (root.path() + "/config").toStdString());
        zel::test::ScopedEnv ports("ZEL_COM_DIR", (root.path() + "/ports").toStdString());
        zel::test::ScopedEnv unattended("ZEL_UNATTENDED", "1");  // the empty port dialog answers itself
        zel::test::ScopedMessageScript boxes{zel::test::DefaultButton};

        TRXProgAppForm window({}, {root.path() + "/bin/ZELFWUpdate", root.path() + "/data", false, root.path()});
        window.show();
        // The program goes on: the port dialog came and found nothing.
        ASSERT_TRUE(zel::test::WaitFor([&] { return window.MnSelectPort->isVisible(); }, kDeadlineMs));
        QList<zel::platform::MessageRequest> notices;
        for (const auto& request : MessageService::History())
            if (request.caption == kCaption) notices << request;
        if (c.says.isEmpty()) {
            EXPECT_TRUE(notices.isEmpty()) << notices.first().text.toStdString();
            continue;
        }
        ASSERT_EQ(notices.size(), 1);
        const QString text = notices.first().text;
        for (const QString& line : c.says)
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << " not in\n" << text.toStdString();
        for (const QString& line : c.neverSays)
            EXPECT_FALSE(text.contains(line)) << line.toStdString() << " in\n" << text.toStdString();
        EXPECT_TRUE(text.contains(file)) << text.toStdString();
        EXPECT_TRUE(text.contains(root.path() + "/config/NORVEK/installation.ini")) << text.toStdString();
        EXPECT_TRUE(window.isVisible());
        window.close();
    }
}

}  // namespace
