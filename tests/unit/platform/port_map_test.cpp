/*
 * Checks how COM numbers and names become device paths, how the ports behind them are listed and
 * described, and how the device window shows that list. The path tests cover the two sources in
 * turn: the fixed table with no ports folder in force, then a temporary folder of links. The
 * PortList tests put real pseudo-terminals beside entries that are no terminals, and hold the
 * list, the descriptions and the window to that one folder. Lookups find the folder through
 * ZEL_COM_DIR, so the ScopedEnv or ComDir object must outlive the calls it is meant to affect.
 */
#include "platform/serial/port_map.h"

#include "platform/window/serial_devices_window.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/unit/platform/pty_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace zel::platform {
namespace {

using test::ComDir;
using test::PtyPair;

TEST(DefaultDevicePath, FollowsTheFixedTable)
{
    // Both ends of each block of 32 numbers are tried, where an off-by-one would show: 32 gives
    // ttyS31, and 33 starts again at ttyUSB0. 97, 0 and -1 lie outside the blocks and give an
    // empty path.
    struct Case {
        int com;
        const char* device;
    } const cases[] = {
        {1, "/dev/ttyS0"},
        {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},
        {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"},
        {96, "/dev/ttyACM31"},
        {97, ""},
        {0, ""},
        {-1, ""},
    };
    // A ZEL_COM_DIR inherited from the caller's environment would make DevicePathOf answer from
    // that folder, and it would no longer agree with DefaultDevicePath below.
    const zel::test::ScopedEnv noPortsFolder("ZEL_COM_DIR", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        EXPECT_EQ(DefaultDevicePath(c.com), QString::fromLatin1(c.device));
        EXPECT_EQ(DevicePathOf(c.com), QString::fromLatin1(c.device));
    }
}

TEST(DevicePathOf, EntryInThePortsFolderComesFirst)
{
    ComDir ports;
    ASSERT_TRUE(ports.Link(3, QStringLiteral("/dev/null")));
    // 97 and 0 have no place in the fixed table, so a path for them can only come from the folder.
    ASSERT_TRUE(ports.Link(97, QStringLiteral("/dev/null")));
    ASSERT_TRUE(ports.Link(0, QStringLiteral("/dev/null")));
    ASSERT_TRUE(ports.Link(40, ports.Entry(999)));  // dangling
    EXPECT_EQ(ComDirectory(), ports.Path());
    EXPECT_EQ(DevicePathOf(3), ports.Entry(3));
    EXPECT_EQ(DevicePathOf(97), ports.Entry(97));
    EXPECT_EQ(DevicePathOf(0), ports.Entry(0));
    EXPECT_EQ(DevicePathOf(40), ports.Entry(40)) << "a dangling link still decides";
    // With a ports folder only its entries count: no fall back to the fixed table.
    EXPECT_EQ(DevicePathOf(4), QString());
    // COM4 would be /dev/ttyS3 by the fixed table, so its empty answer shows the table is out of
    // play; 98 is in neither source.
    EXPECT_EQ(DevicePathOf(98), QString());

    EXPECT_EQ(DevicePathOfName(QStringLiteral("COM3")), ports.Entry(3));
    EXPECT_EQ(DevicePathOfName(QStringLiteral("com33")), QString());
    EXPECT_EQ(DevicePathOfName(QStringLiteral("COMX")), QString());
    EXPECT_EQ(DevicePathOfName(QStringLiteral("ttyS0")), QString());
}

class PortList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can rely on both
        // terminals and the links.
        ASSERT_TRUE(ptyA.Ok() && ptyB.Ok());
        ASSERT_TRUE(ports.Link(7, ptyA.SlavePath()));
        ASSERT_TRUE(ports.Link(200, ptyB.SlavePath()));
        ASSERT_TRUE(ports.Link(8, ports.PlainFile(QStringLiteral("notes.txt"))));
        ASSERT_TRUE(ports.Link(9, QStringLiteral("/dev/null")));
        ASSERT_TRUE(ports.Link(10, ports.Entry(999)));
        // The link decides even where the fixed table would name a real port.
        ASSERT_TRUE(ports.Link(1, QStringLiteral("/dev/null")));
    }

    // Members are destroyed in reverse order: the links and ZEL_COM_DIR go first, while the
    // terminals they lead to are still open.
    PtyPair ptyA, ptyB;
    ComDir ports;
};

TEST_F(PortList, HoldsTerminalsOnlyInNumberOrder)
{
    const QStringList names = ListComPorts();
    EXPECT_TRUE(names.contains(QStringLiteral("COM7")));
    EXPECT_TRUE(names.contains(QStringLiteral("COM200")));
    for (const char* absent : {"COM1", "COM8", "COM9", "COM10"})
        EXPECT_FALSE(names.contains(QLatin1String(absent))) << absent;
    // Compared as text, "COM200" would sort before "COM7"; the order must come from the numbers.
    EXPECT_LT(names.indexOf(QStringLiteral("COM7")), names.indexOf(QStringLiteral("COM200")));
}

TEST(PortText, TwoAdaptersOfOneMakeDifferByTheirSerialNumber)
{
    struct Case {
        SerialDeviceInfo device;
        const char* text;
    };
    // The maker and the USB id are filled in but must not appear in the text. The last two cases
    // show that a missing description or serial number leaves out its separator or brackets too.
    const Case cases[] = {
        {{"COM33", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", "0403:6001"},
         "/dev/ttyUSB0 \u2013 FT232R USB UART (S/N A50285BI)"},
        {{"COM34", "/dev/ttyUSB1", "FT232R USB UART", "FTDI", "A50285BJ", "0403:6001"},
         "/dev/ttyUSB1 \u2013 FT232R USB UART (S/N A50285BJ)"},
        {{"COM1", "/dev/ttyS0", "", "", "", ""}, "/dev/ttyS0"},
        {{"COM65", "/dev/ttyACM0", "", "", "0001", "1234:5678"}, "/dev/ttyACM0 (S/N 0001)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeDevice(c.device), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(PortList, DescribesEachPort)
{
    const QList<SerialDeviceInfo> devices = SerialDevices();
    QStringList names;
    for (const SerialDeviceInfo& d : devices) names.append(d.comName);
    EXPECT_EQ(names, ListComPorts());
    // The dialog's texts from the one reading are the texts of the one-port description.
    for (const SerialDeviceInfo& d : devices)
        EXPECT_EQ(DescribeDevice(d), DescribePort(d.comName)) << d.comName.toStdString();

    const auto com7 = std::find_if(devices.begin(), devices.end(),
                                   [](const SerialDeviceInfo& d) { return d.comName == QLatin1String("COM7"); });
    ASSERT_NE(com7, devices.end());
    EXPECT_EQ(com7->devicePath, ptyA.SlavePath());
    EXPECT_EQ(com7->description, QStringLiteral("pseudo-terminal"));
    EXPECT_TRUE(com7->usbVidPid.isEmpty());

    EXPECT_EQ(DescribePort(QStringLiteral("COM7")), ptyA.SlavePath() + QStringLiteral(" \u2013 pseudo-terminal"));
    // A dangling link has no device to name, so the entry's own path is shown; COM7 and COM9 show
    // where their links lead.
    EXPECT_EQ(DescribePort(QStringLiteral("COM10")), ports.Entry(10) + QStringLiteral(" \u2013 not present"));
    EXPECT_EQ(DescribePort(QStringLiteral("COM9")), QStringLiteral("/dev/null \u2013 not a serial port"));
    EXPECT_EQ(DescribePort(QStringLiteral("COM0")), QStringLiteral("no device"));
    // Out of number order and with names the port list leaves out, so DescribePorts must answer
    // for each name in the order asked.
    const QStringList described = {QStringLiteral("COM9"), QStringLiteral("COM7"), QStringLiteral("COM0"),
                                   QStringLiteral("COM10")};
    QStringList one_by_one;
    for (const QString& name : described) one_by_one.append(DescribePort(name));
    EXPECT_EQ(DescribePorts(described), one_by_one);
}

TEST_F(PortList, WindowListsTheDevicesAndRefreshes)
{
    QWidget owner;
    ShowSerialDeviceList(&owner);
    auto* window = owner.findChild<QDialog*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("シリアルポート一覧"));
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(window->isVisible());
    auto* table = window->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 6);

    // Reads the table as it stands at the call, so the same lookup serves before and after the
    // refresh; -1 means no such row.
    auto rowOf = [table](const QString& com) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == com) return row;
        return -1;
    };
    const int row = rowOf(QStringLiteral("COM7"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(table->item(row, 1)->text(), ptyA.SlavePath());
    EXPECT_EQ(table->item(row, 2)->text(), QStringLiteral("pseudo-terminal"));
    EXPECT_EQ(rowOf(QStringLiteral("COM9")), -1);

    PtyPair ptyC;
    ASSERT_TRUE(ptyC.Ok());
    ASSERT_TRUE(ports.Link(11, ptyC.SlavePath()));
    // The link exists by now, but the open window still shows its earlier reading until the button
    // is clicked.
    EXPECT_EQ(rowOf(QStringLiteral("COM11")), -1);
    auto* refresh = window->findChild<QPushButton*>(QStringLiteral("RefreshButton"));
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    EXPECT_GE(rowOf(QStringLiteral("COM11")), 0);

    // Asking again brings the same window forward instead of opening another.
    ShowSerialDeviceList(&owner);
    EXPECT_EQ(owner.findChildren<QDialog*>().size(), 1);
}

}  // namespace
}  // namespace zel::platform
