#pragma once
// A journal that reads: a datagram socket bound at a path, whose entries a test takes when it
// likes (what was sent before is there; nothing waits).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>
#include <vector>

namespace zel::test {

class JournalListener {
public:
    explicit JournalListener(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        FBound = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~JournalListener()
    {
        if (FFd >= 0) ::close(FFd);
    }
    JournalListener(const JournalListener&) = delete;
    JournalListener& operator=(const JournalListener&) = delete;

    bool Bound() const { return FBound; }
    // Every entry that arrived since the last call.
    std::vector<QByteArray> Take()
    {
        std::vector<QByteArray> entries;
        QByteArray buffer(256 * 1024, '\0');
        for (ssize_t n; (n = ::recv(FFd, buffer.data(), static_cast<size_t>(buffer.size()), 0)) >= 0;)
            entries.push_back(buffer.left(n));
        return entries;
    }

private:
    int FFd = -1;
    bool FBound = false;
};

}  // namespace zel::test
