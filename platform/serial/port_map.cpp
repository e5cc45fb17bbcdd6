/*
 * Turns COM names and numbers into device paths and lists the serial devices behind them, with
 * text to show for each. A number goes first through the ports folder named in the environment, or
 * through a fixed table when no folder is set. The resulting path is resolved through its links
 * and then checked against the system's port list or the pseudo-terminal majors. Nothing is cached
 * between calls, so changed links or adapters show up at the next one.
 */
#include "platform/serial/port_map.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <map>
#include <set>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace zel::platform {
namespace {

const QString kDash = QStringLiteral(" \u2013 ");

// The slaves of the pseudo-terminal multiplexer have majors 136 to 143.
bool IsPseudoTerminal(const QString& device)
{
#ifdef Q_OS_LINUX
    // stat follows links, so a link to a pseudo-terminal counts too. The character-device test
    // comes before the major is read, since st_rdev means something only for a device node.
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
#else
    Q_UNUSED(device);
    return false;
#endif
}

// Serial ports the system knows, by device path. A /dev/ttyS node without a
// UART behind it is not among them.
std::map<QString, QSerialPortInfo> KnownSerialPorts()
{
    std::map<QString, QSerialPortInfo> known;
    // Keyed by the resolved path, because callers look devices up by canonicalFilePath; an
    // unresolved key would miss them.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        known.emplace(QFileInfo(info.systemLocation()).canonicalFilePath(), info);
    return known;
}

bool IsSerialDevice(const QString& device, const std::map<QString, QSerialPortInfo>& known)
{
    // An empty path is what canonicalFilePath gives for a missing device or a dangling link.
    if (device.isEmpty()) return false;
    return known.count(device) != 0 || IsPseudoTerminal(device);
}

// Numbers of the comN entries in the ports folder.
std::set<int> LinkedNumbers()
{
    std::set<int> numbers;
    const QString dir = ComDirectory();
    if (dir.isEmpty()) return numbers;
    // Lower case only, and at most four digits, so toInt cannot overflow.
    static const QRegularExpression kEntry(QStringLiteral("^com([0-9]{1,4})$"));
    // Without QDir::System, device nodes and dangling links would be left out of the listing.
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = kEntry.match(name);
        if (m.hasMatch()) numbers.insert(m.captured(1).toInt());
    }
    return numbers;
}

// Case does not matter: "COM3" and "com3" both give 3. "COM" and "COMx" clear ok through toInt;
// the range is left to the path lookup.
int NumberOfName(const QString& comName, bool* ok)
{
    if (!comName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        *ok = false;
        return 0;
    }
    return comName.mid(3).toInt(ok);
}

// Four hex digits each, zero-padded: 0x403 and 0x6001 give "0403:6001". Empty unless both
// identifiers are known.
QString UsbVidPid(const QSerialPortInfo& info)
{
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) return {};
    return QStringLiteral("%1:%2")
        .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
        .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

// device must already be resolved, or the lookup in known fails and the details stay empty.
SerialDeviceInfo Describe(const QString& comName, const QString& device,
                          const std::map<QString, QSerialPortInfo>& known)
{
    SerialDeviceInfo d;
    d.comName = comName;
    d.devicePath = device;
    const auto it = known.find(device);
    if (it != known.end()) {
        d.description = it->second.description();
        d.manufacturer = it->second.manufacturer();
        d.serialNumber = it->second.serialNumber();
        d.usbVidPid = UsbVidPid(it->second);
    } else if (IsPseudoTerminal(device)) {
        d.description = QStringLiteral("pseudo-terminal");
    }
    return d;
}

}  // namespace

QString ComDirectory()
{
    return qEnvironmentVariable("ZEL_COM_DIR");
}

// Each range spans 32 numbers: COM1 is ttyS0, COM33 ttyUSB0, COM64 ttyUSB31 and COM96 ttyACM31.
// Numbers outside 1 to 96 give an empty path; whether the node exists is not checked.
QString DefaultDevicePath(int comNumber)
{
    struct Range {
        int first;
        const char* prefix;
    };
    static constexpr Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
    for (const Range& r : kRanges)
        if (comNumber >= r.first && comNumber < r.first + 32)
            return QLatin1String(r.prefix) + QString::number(comNumber - r.first);
    return {};
}

QString DevicePathOf(int comNumber)
{
    const QString dir = ComDirectory();
    if (dir.isEmpty()) return DefaultDevicePath(comNumber);
    // With a ports folder only its entries count: a number without one has no device,
    // so that a port whose link went away can never reach the fixed table's device.
    // A dangling link still decides: opening it then fails with a clear message.
    const QFileInfo entry(QDir(dir).filePath(QStringLiteral("com%1").arg(comNumber)));
    // exists() follows the link and is false for a dangling one, hence the separate isSymLink
    // test.
    if (entry.isSymLink() || entry.exists()) return entry.absoluteFilePath();
    return {};
}

QString DevicePathOfName(const QString& comName)
{
    bool ok = false;
    const int n = NumberOfName(comName, &ok);
    return ok ? DevicePathOf(n) : QString();
}

QString ResolvedDeviceOfName(const QString& comName)
{
    const QString path = DevicePathOfName(comName);
    const QString device = QFileInfo(path).canonicalFilePath();
    // A device that is absent keeps its unresolved path, so the caller still has a name to report.
    return device.isEmpty() ? path : device;
}

QList<SerialDeviceInfo> SerialDevices()
{
    const auto known = KnownSerialPorts();
    std::set<int> numbers = LinkedNumbers();
    // Covers the whole fixed table; higher numbers come only from the folder. Numbers without a
    // present serial device drop out below, and the set keeps the rest ascending, so COM2 precedes
    // COM10.
    for (int n = 1; n <= 96; ++n) numbers.insert(n);
    QList<SerialDeviceInfo> devices;
    for (int n : numbers) {
        const QString device = QFileInfo(DevicePathOf(n)).canonicalFilePath();
        if (IsSerialDevice(device, known)) devices.append(Describe(QStringLiteral("COM%1").arg(n), device, known));
    }
    return devices;
}

QStringList ListComPorts()
{
    QStringList names;
    for (const SerialDeviceInfo& d : SerialDevices()) names.append(d.comName);
    return names;
}

namespace {

// The checks run from name to path to node to kind, so the text names the first step that failed.
QString Described(const QString& comName, const std::map<QString, QSerialPortInfo>& known)
{
    const QString path = DevicePathOfName(comName);
    if (path.isEmpty()) return QStringLiteral("no device");
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty()) return path + kDash + QStringLiteral("not present");
    if (!IsSerialDevice(device, known)) return device + kDash + QStringLiteral("not a serial port");
    return DescribeDevice(Describe(comName, device, known));
}

}  // namespace

QString DescribeDevice(const SerialDeviceInfo& d)
{
    QString text = d.description.isEmpty() ? d.devicePath : d.devicePath + kDash + d.description;
    // Two adapters of one make differ only here.
    if (!d.serialNumber.isEmpty()) text += QStringLiteral(" (S/N ") + d.serialNumber + QLatin1Char(')');
    return text;
}

QString DescribePort(const QString& comName)
{
    return Described(comName, KnownSerialPorts());
}

QStringList DescribePorts(const QStringList& comNames)
{
    // The system's port list is read once: reading it walks every tty the kernel has.
    const auto known = KnownSerialPorts();
    QStringList texts;
    for (const QString& name : comNames) texts.append(Described(name, known));
    return texts;
}

}  // namespace zel::platform
