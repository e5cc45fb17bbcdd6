/*
 * Turns COM names into device paths, lists those that lead to serial devices, and holds each name
 * to the device it first stood for. A name becomes a number, and the number a path: from the ports
 * folder when ZEL_COM_DIR is set, from a fixed table otherwise. Callers then resolve that path to
 * its canonical form, in which devices are compared and looked up. ResolveForOpen checks the
 * result against the pins, a map that lasts as long as the process and can be handed to a child
 * through an environment variable. Listing and describing ports neither read nor set pins.
 */
#include "platform/port_map.h"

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
bool IsPseudoTerminal(const QString& device) {
#ifdef Q_OS_LINUX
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
std::map<QString, QSerialPortInfo> KnownSerialPorts() {
  std::map<QString, QSerialPortInfo> known;
  // Keyed by canonical path, because the lookups use paths resolved in the same way; a link and
  // its target then meet at one key.
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    known.emplace(QFileInfo(info.systemLocation()).canonicalFilePath(), info);
  return known;
}

bool IsSerialDevice(const QString& device, const std::map<QString, QSerialPortInfo>& known) {
  // A path that does not resolve comes out empty, and a key in known could be empty for the same
  // reason; without this test the two would match.
  if (device.isEmpty()) return false;
  return known.count(device) != 0 || IsPseudoTerminal(device);
}

// Numbers of the comN entries in the ports folder.
std::set<int> LinkedNumbers() {
  std::set<int> numbers;
  const QString dir = ComDirectory();
  if (dir.isEmpty()) return numbers;
  static const QRegularExpression kEntry(QStringLiteral("^com([0-9]{1,4})$"));
  // System is needed for device nodes and dangling links, which the listing would otherwise leave
  // out.
  const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QRegularExpressionMatch m = kEntry.match(name);
    if (m.hasMatch()) numbers.insert(m.captured(1).toInt());
  }
  return numbers;
}

int NumberOfName(const QString& comName, bool* ok) {
  if (!comName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
    *ok = false;
    return 0;
  }
  // "com12" gives 12. A bare "COM" leaves an empty string, for which toInt sets ok to false.
  return comName.mid(3).toInt(ok);
}

QString UsbVidPid(const QSerialPortInfo& info) {
  if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) return {};
  // Each number is padded to four hexadecimal digits: 0x10 and 0x2a give "0010:002a".
  return QStringLiteral("%1:%2")
      .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
      .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

SerialDeviceInfo Describe(const QString& comName, const QString& device,
                          const std::map<QString, QSerialPortInfo>& known) {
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

QString ComDirectory() { return qEnvironmentVariable("ZEL_COM_DIR"); }

QString DefaultDevicePath(int comNumber) {
  struct Range {
    int first;
    const char* prefix;
  };
  // Each range covers 32 numbers: COM1 to COM32 are ttyS0 to ttyS31, COM33 to COM64 ttyUSB0 to
  // ttyUSB31, COM65 to COM96 ttyACM0 to ttyACM31. Any other number gets an empty path.
  static constexpr Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
  for (const Range& r : kRanges)
    if (comNumber >= r.first && comNumber < r.first + 32)
      return QLatin1String(r.prefix) + QString::number(comNumber - r.first);
  return {};
}

QString DevicePathOf(int comNumber) {
  const QString dir = ComDirectory();
  if (dir.isEmpty()) return DefaultDevicePath(comNumber);
  // With a ports folder only its entries count: a number without one has no device,
  // so that a port whose link went away can never reach the fixed table's device.
  // A dangling link still decides: opening it then fails with a clear message.
  const QFileInfo entry(QDir(dir).filePath(QStringLiteral("com%1").arg(comNumber)));
  // exists() follows the link and is false for a dangling one, hence the separate isSymLink test.
  // The path returned is that of the entry itself, not of its target.
  if (entry.isSymLink() || entry.exists()) return entry.absoluteFilePath();
  return {};
}

namespace {

constexpr char kPinsVariable[] = "ZEL_COM_PINS";

// Upper case makes "com7" and "COM7" share one pin, and the folder in front keeps the same name in
// another ports folder apart.
QString PinKey(const QString& comName) { return ComDirectory() + QLatin1Char('\n') + comName.toUpper(); }

// (ports folder, COM name) -> the device it stood for at its first open in this run. A
// program started by another inherits the pins its parent hands on, so that both reach
// the same device or none.
std::map<QString, QString>& Pins() {
  // The variable is read once, at the first call, and its pins are filed under the ports folder
  // set at that moment.
  static std::map<QString, QString> pins = [] {
    std::map<QString, QString> inherited;
    for (const QString& item : qEnvironmentVariable(kPinsVariable).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // Items read "COM3=/dev/ttyUSB0". The first equals sign divides them, so a path may contain
      // others; an item without a name before it is skipped.
      const qsizetype eq = item.indexOf(QLatin1Char('='));
      if (eq > 0) inherited.emplace(PinKey(item.left(eq)), item.mid(eq + 1));
    }
    return inherited;
  }();
  return pins;
}

}  // namespace

QString PinsForChild() {
  // The folder is stripped from the key because the child puts its own in front when it reads the
  // pins. Only pins of the current folder are handed on, as the others would end up under the
  // wrong one.
  const QString prefix = ComDirectory() + QLatin1Char('\n');
  QStringList items;
  for (const auto& [key, device] : Pins())
    if (key.startsWith(prefix)) items.append(key.mid(prefix.size()) + QLatin1Char('=') + device);
  return items.join(QLatin1Char(';'));
}

QString PinsVariable() { return QString::fromLatin1(kPinsVariable); }

PortResolution ResolveForOpen(const QString& comName) {
  std::map<QString, QString>& pinned = Pins();
  PortResolution r;
  const QString entry = DevicePathOfName(comName);
  // Resolving the link here is what reveals a changed target: the entry's own path stays the same
  // when com3 is pointed elsewhere.
  const QString device = entry.isEmpty() ? QString() : QFileInfo(entry).canonicalFilePath();
  const QString key = PinKey(comName);
  const auto it = pinned.find(key);
  if (it == pinned.end()) {
    // A failed first attempt pins nothing, so the name can still be pinned once its device
    // appears.
    if (device.isEmpty()) {
      r.error = entry.isEmpty()
                    ? QStringLiteral("%1: no serial device is assigned to this port").arg(comName)
                    : QStringLiteral("%1: the device %2 does not exist").arg(comName, entry);
      return r;
    }
    pinned.emplace(key, device);
    r.device = device;
    return r;
  }
  // If COM3 was pinned to /dev/ttyUSB0 and now leads to /dev/ttyUSB1, it is refused below. The pin
  // stays as it was, so the name opens again once it leads back to /dev/ttyUSB0.
  if (device == it->second) {
    r.device = device;
    return r;
  }
  r.error = QStringLiteral("%1 stood for %2 when this run first opened it, and now %3: not opened, so that "
                           "nothing reaches another device")
                .arg(comName, it->second,
                     device.isEmpty() ? QStringLiteral("leads to no device")
                                      : QStringLiteral("stands for %1").arg(device));
  return r;
}

QString DevicePathOfName(const QString& comName) {
  bool ok = false;
  const int n = NumberOfName(comName, &ok);
  return ok ? DevicePathOf(n) : QString();
}

QList<SerialDeviceInfo> SerialDevices() {
  const auto known = KnownSerialPorts();
  std::set<int> numbers = LinkedNumbers();
  // 96 is the end of the fixed table; higher numbers come only from the ports folder. With a
  // folder set, a number without an entry gets an empty path and is dropped below. The set lists a
  // number found both ways once, in ascending order.
  for (int n = 1; n <= 96; ++n) numbers.insert(n);
  QList<SerialDeviceInfo> devices;
  for (int n : numbers) {
    const QString device = QFileInfo(DevicePathOf(n)).canonicalFilePath();
    if (IsSerialDevice(device, known))
      devices.append(Describe(QStringLiteral("COM%1").arg(n), device, known));
  }
  return devices;
}

QStringList ListComPorts() {
  QStringList names;
  for (const SerialDeviceInfo& d : SerialDevices()) names.append(d.comName);
  return names;
}

QString DescribePort(const QString& comName) {
  // Shows where the name leads now, which may differ from its pinned device. The checks run from
  // no path, through a path that does not resolve, to a device that is not a serial port, so the
  // text names the first step that failed.
  const QString path = DevicePathOfName(comName);
  if (path.isEmpty()) return QStringLiteral("no device");
  const QString device = QFileInfo(path).canonicalFilePath();
  if (device.isEmpty()) return path + kDash + QStringLiteral("not present");
  const auto known = KnownSerialPorts();
  if (!IsSerialDevice(device, known)) return device + kDash + QStringLiteral("not a serial port");
  const SerialDeviceInfo d = Describe(comName, device, known);
  return d.description.isEmpty() ? device : device + kDash + d.description;
}

}  // namespace zel::platform
