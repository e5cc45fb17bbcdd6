#include "platform/serial/port_pins.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <map>

#include "platform/serial/port_map.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace zel::platform {

namespace {

constexpr char kPinsVariable[] = "ZEL_COM_PINS";

struct Pin {
    QString device;
    QString identity;  // of the device node; empty where the system does not tell
};

QString PinKey(const QString& comName)
{
    return ComDirectory() + QLatin1Char('\n') + comName.toUpper();
}

// Device number, inode and change time of the node: a node made anew (a pseudo-terminal
// number given out again, an adapter plugged in again) differs in its change time at least.
QString NodeIdentity(const QString& device)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(static_cast<qulonglong>(st.st_rdev))
        .arg(static_cast<qulonglong>(st.st_ino))
        .arg(static_cast<qlonglong>(st.st_ctim.tv_sec))
        .arg(static_cast<qlonglong>(st.st_ctim.tv_nsec));
#else
    Q_UNUSED(device);
    return {};
#endif
}

// (ports folder, COM name) -> the device it stood for at its first open in this run. A
// program started by another inherits the pins its parent hands on.
std::map<QString, Pin>& Pins()
{
    static std::map<QString, Pin> pins = [] {
        std::map<QString, Pin> inherited;
        for (const QString& item : qEnvironmentVariable(kPinsVariable).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const qsizetype at = item.lastIndexOf(QLatin1Char('@'));
            if (eq <= 0 || at < eq) continue;
            inherited.emplace(PinKey(item.left(eq)), Pin{item.mid(eq + 1, at - eq - 1), item.mid(at + 1)});
        }
        return inherited;
    }();
    return pins;
}

}  // namespace

QString PinsForChild()
{
    const QString prefix = ComDirectory() + QLatin1Char('\n');
    QStringList items;
    for (const auto& [key, pin] : Pins())
        if (key.startsWith(prefix))
            items.append(key.mid(prefix.size()) + QLatin1Char('=') + pin.device + QLatin1Char('@') + pin.identity);
    return items.join(QLatin1Char(';'));
}

QString PinsVariable()
{
    return QString::fromLatin1(kPinsVariable);
}

void ForgetPin(const QString& comName)
{
    Pins().erase(PinKey(comName));
}

PortResolution ResolveForOpen(const QString& comName)
{
    std::map<QString, Pin>& pins = Pins();
    PortResolution r;
    const QString entry = DevicePathOfName(comName);
    const QString device = entry.isEmpty() ? QString() : QFileInfo(entry).canonicalFilePath();
    const QString identity = device.isEmpty() ? QString() : NodeIdentity(device);
    const QString key = PinKey(comName);
    const auto it = pins.find(key);
    if (it == pins.end()) {
        if (device.isEmpty()) {
            r.error = entry.isEmpty() ? QStringLiteral("%1: no serial device is assigned to this port").arg(comName)
                                      : QStringLiteral("%1: the device %2 does not exist").arg(comName, entry);
            return r;
        }
        pins.emplace(key, Pin{device, identity});
        r.device = device;
        return r;
    }
    if (device == it->second.device && identity == it->second.identity) {
        r.device = device;
        return r;
    }
    QString now;
    if (device.isEmpty())
        now = QStringLiteral("leads to no device");
    else if (device == it->second.device)
        now = QStringLiteral("%1 is another device of the same name").arg(device);
    else
        now = QStringLiteral("stands for %1").arg(device);
    r.error = QStringLiteral(
                  "%1 stood for %2 when this run first opened it, and now %3: not opened, so that "
                  "nothing reaches another device")
                  .arg(comName, it->second.device, now);
    return r;
}

}  // namespace zel::platform
