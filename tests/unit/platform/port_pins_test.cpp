#include "platform/serial/port_pins.h"

#include <QFile>
#include <gtest/gtest.h>

#include "tests/unit/platform/pty_fixture.h"

namespace zel::platform {
namespace {

using test::ComDir;
using test::PtyPair;

// A COM name stands for one device for the whole run: the first open pins it, and a later
// open that finds another device (or none) behind the name is refused, naming both.
TEST(ResolveForOpen, NameKeepsItsFirstDeviceForTheRun)
{
    ComDir ports;
    PtyPair first, second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    ASSERT_TRUE(ports.Link(5, first.SlavePath()));

    const PortResolution opened = ResolveForOpen(QStringLiteral("COM5"));
    EXPECT_EQ(opened.device, first.SlavePath());
    EXPECT_TRUE(opened.error.isEmpty());
    EXPECT_EQ(ResolveForOpen(QStringLiteral("COM5")).device, first.SlavePath()) << "the same device again";

    struct Case {
        const char* what;
        bool relink;  // the link now leads to the second pty; otherwise it is gone
        const char* now;
    };
    const Case cases[] = {{"link removed", false, "leads to no device"}, {"link moved", true, "stands for"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ports.Entry(5));
        if (c.relink) {
            ASSERT_TRUE(ports.Link(5, second.SlavePath()));
        }
        const PortResolution r = ResolveForOpen(QStringLiteral("COM5"));
        EXPECT_TRUE(r.device.isEmpty());
        EXPECT_TRUE(r.error.contains(first.SlavePath())) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.now))) << r.error.toStdString();
        if (c.relink) {
            EXPECT_TRUE(r.error.contains(second.SlavePath())) << r.error.toStdString();
        }
    }
    EXPECT_TRUE(PinsForChild().contains(QStringLiteral("COM5=") + first.SlavePath() + QLatin1Char('@')))
        << PinsForChild().toStdString();
    // Put back as it was, the name opens again.
    QFile::remove(ports.Entry(5));
    ASSERT_TRUE(ports.Link(5, first.SlavePath()));
    EXPECT_EQ(ResolveForOpen(QStringLiteral("COM5")).device, first.SlavePath());

    const PortResolution none = ResolveForOpen(QStringLiteral("COM6"));
    EXPECT_TRUE(none.device.isEmpty());
    EXPECT_TRUE(none.error.contains(QLatin1String("no serial device"))) << none.error.toStdString();
}

// A node made anew under the same path (an adapter unplugged and another plugged in, a
// pseudo-terminal number given out again) is another device.
TEST(ResolveForOpen, NodeMadeAnewUnderTheSamePathIsAnotherDevice)
{
    ComDir ports;
    const QString node = ports.PlainFile(QStringLiteral("ttyFAKE0"));
    ASSERT_TRUE(ports.Link(8, node));
    ASSERT_EQ(ResolveForOpen(QStringLiteral("COM8")).device, node);

    ASSERT_TRUE(QFile::remove(node));
    ports.PlainFile(QStringLiteral("ttyFAKE0"));
    const PortResolution r = ResolveForOpen(QStringLiteral("COM8"));
    EXPECT_TRUE(r.device.isEmpty());
    EXPECT_TRUE(r.error.contains(QStringLiteral("is another device of the same name"))) << r.error.toStdString();

    // Let go (the line, once the reader there has gone), the name takes the new node.
    ForgetPin(QStringLiteral("COM8"));
    const PortResolution again = ResolveForOpen(QStringLiteral("COM8"));
    EXPECT_EQ(again.device, node) << again.error.toStdString();
    EXPECT_TRUE(again.error.isEmpty());
}

}  // namespace
}  // namespace zel::platform
