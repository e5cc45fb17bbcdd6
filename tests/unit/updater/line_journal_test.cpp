// A record's journal entry sent as the journal takes it: one datagram to the socket named by
// ZEL_JOURNAL_SOCKET, or, when too large for a datagram, a sealed memory file passed along an
// empty one; the fields read back are the record's. No journal: a refusal, never a hang.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <optional>

#include "platform/log/journal.h"
#include "tests/support/full_journal.h"
#include "tests/support/journal_entry.h"
#include "tests/support/scoped_env.h"
#include "tests/unit/updater/line_samples.h"
#include "updater/line/line_journal.h"
#include "updater/line/line_record.h"

namespace {

// What the journal would receive: the datagram's bytes, or a passed descriptor.
struct Received {
    QByteArray bytes;
    // -1 means no descriptor came with the datagram. Once set, this object owns the descriptor.
    int fd = -1;
    // Closes the received descriptor even when a check ends the test early. A copy of this object
    // would close the same descriptor a second time, so Receive fills the caller's object in
    // place.
    ~Received()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Plays the journal's receiving end with a datagram socket bound in a temporary directory. A test
// points ZEL_JOURNAL_SOCKET at path, sends, and then calls Receive to see what came in.
class JournalSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("journal.socket");
        sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Strictly less, so at least one zero byte of the cleared address remains after the name
        // as its terminator.
        ASSERT_LT(name.size(), static_cast<qsizetype>(sizeof(address.sun_path)));
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        // Binding creates the socket file at path, so a sender can reach it from here on, before
        // any receive call is made.
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    }
    // GoogleTest runs this even after a fatal failure in SetUp, when sock may still be -1.
    void TearDown() override
    {
        if (sock >= 0) ::close(sock);
    }

    // One datagram; the sender has already sent it, so it is there and nothing waits.
    void Receive(Received& received)
    {
        QByteArray buffer(256 * 1024, '\0');
        // The union gives the byte buffer the alignment of cmsghdr, which the CMSG macros rely on.
        // There is room for one descriptor.
        union {
            cmsghdr header;
            char space[CMSG_SPACE(sizeof(int))];
        } control{};
        iovec io{buffer.data(), static_cast<size_t>(buffer.size())};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.space;
        message.msg_controllen = sizeof(control.space);
        // MSG_DONTWAIT turns a missing datagram into a failed check where a blocking call would
        // hang the test. MSG_CMSG_CLOEXEC keeps a passed descriptor from leaking into child
        // processes.
        const ssize_t n = ::recvmsg(sock, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        ASSERT_GE(n, 0) << "nothing arrived: " << std::strerror(errno);
        // A datagram longer than the buffer loses its tail and the call still succeeds; this flag
        // is the sign of it.
        ASSERT_EQ(message.msg_flags & MSG_TRUNC, 0) << "the datagram did not fit";
        // A length of 0 is valid here, since the entry may travel in a descriptor beside an empty
        // datagram.
        received.bytes = buffer.left(n);
        // The descriptor is copied out with memcpy because the data of a control message need not
        // be aligned for an int. Without such a message, fd keeps its -1.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&received.fd, CMSG_DATA(c), sizeof(int));
    }

    QTemporaryDir dir;
    QString path;
    int sock = -1;
};

TEST_F(JournalSocket, ARecordArrivesWithEveryField)
{
    const zel::test::ScopedEnv env("ZEL_JOURNAL_SOCKET", path.toStdString());
    EXPECT_EQ(zel::platform::JournalSocketPath(), path);
    const zel::RunReport reader = zel::test::FailedReader();
    const QJsonObject record = LineRecord(reader, zel::test::StationContext());
    const auto fields = JournalFields(record, reader);
    QString error;
    ASSERT_TRUE(zel::platform::SendToJournal(JournalDatagram(fields), &error)) << error.toStdString();
    Received received;
    // An ASSERT inside Receive returns only from Receive, so this wrapper is what stops the test
    // before it looks at an unfilled object.
    ASSERT_NO_FATAL_FAILURE(Receive(received));
    EXPECT_LT(received.fd, 0) << "a small entry goes as a datagram";
    const auto back = zel::test::ParseJournalEntry(received.bytes);
    ASSERT_TRUE(back.has_value());
    // Sending and parsing back must give equal fields; the map below is only for looking single
    // ones up by name.
    EXPECT_EQ(*back, fields);
    std::map<std::string, std::string> map(back->begin(), back->end());
    EXPECT_EQ(map["MESSAGE_ID"], kLineMessageId);
    EXPECT_EQ(map["ZEL_SLOT_BY_PATH"], "pci-0000:00:14.0-usb-0:3.2:1.0-port0");
    // Several advice lines travel as one field with line breaks inside, so the entry format has to
    // carry a multi-line value intact.
    EXPECT_EQ(map["ZEL_ADVICE"], reader.advice[0] + "\n" + reader.advice[1]);
}

TEST_F(JournalSocket, AnEntryTooLargeForADatagramGoesInASealedMemoryFile)
{
    const zel::test::ScopedEnv env("ZEL_JOURNAL_SOCKET", path.toStdString());
    zel::RunReport reader = zel::test::FailedReader();
    // Far beyond what one datagram may carry (the socket's send buffer).
    reader.cause = std::string(4 * 1024 * 1024, 'c');
    const auto fields = JournalFields(LineRecord(reader, zel::test::StationContext()), reader);
    const QByteArray datagram = JournalDatagram(fields);
    QString error;
    const bool sent = zel::platform::SendToJournal(datagram, &error);
    // Only a failure that names the memory file skips the test, as the system may not offer
    // sealing. Any other failure is caught by the assertion that follows.
    if (!sent && error.contains("memory file"))
        GTEST_SKIP() << "no sealable memory files here: " << error.toStdString();
    ASSERT_TRUE(sent) << error.toStdString();
    Received received;
    ASSERT_NO_FATAL_FAILURE(Receive(received));
    EXPECT_TRUE(received.bytes.isEmpty()) << "the datagram itself is empty";
    ASSERT_GE(received.fd, 0) << "no descriptor passed";
    const int seals = ::fcntl(received.fd, F_GET_SEALS);
    constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    // Masking first means further seals do no harm, but all four of these must be set. F_SEAL_SEAL
    // is among them, so the set can no longer be changed.
    EXPECT_EQ(seals & kSealed, kSealed) << "the journal takes only a sealed file";
    // One byte more than expected, so a memory file that is too long shows up as a difference in
    // size and is not silently cut.
    QByteArray contents(datagram.size() + 1, '\0');
    qsizetype done = 0;
    // pread takes its offset explicitly, so it does not matter where the sender left the shared
    // file position. The loop handles short reads and stops at the end of the file or on an error.
    for (ssize_t n; (n = ::pread(received.fd, contents.data() + done, contents.size() - done, done)) > 0;) done += n;
    contents.truncate(done);
    // Comparing inside EXPECT_TRUE keeps a failure message down to two sizes where EXPECT_EQ would
    // try to print megabytes.
    EXPECT_TRUE(contents == datagram) << "memory file of " << contents.size() << " bytes, entry of " << datagram.size();
    const auto back = zel::test::ParseJournalEntry(contents);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, fields);
}

TEST_F(JournalSocket, NoJournalIsARefusalWithItsReason)
{
    struct Case {
        const char* what;
        std::string path;
    };
    // Three ways to fail: no file at the path, a file that is not a socket, and a name of 200
    // characters, more than the 108 bytes Linux has for a socket path.
    const Case cases[] = {
        {"nothing there", dir.filePath("missing.socket").toStdString()},
        {"a plain file", QFile::encodeName(dir.filePath("plain")).toStdString()},
        {"a name too long for a socket", std::string(200, 'x')},
    };
    // The table above only needs the name; the plain file must exist before the loop reaches its
    // case.
    QFile(dir.filePath("plain")).open(QIODevice::WriteOnly);
    for (const Case& c : cases) {
        const zel::test::ScopedEnv env("ZEL_JOURNAL_SOCKET", c.path);
        QString error;
        EXPECT_FALSE(zel::platform::SendToJournal("MESSAGE=x\n", &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // With the variable unset, the path falls back to the system journal's own socket.
    const zel::test::ScopedEnv unset("ZEL_JOURNAL_SOCKET", std::nullopt);
    EXPECT_EQ(zel::platform::JournalSocketPath(), "/run/systemd/journal/socket");
}

// A journal that has stopped reading: the entry is refused at once, as a full journal, and the
// line counts it as dropped; a journal that is not there is no drop, said once.
TEST(JournalFull, AnEntryItCannotTakeNowIsDroppedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const zel::test::FullJournal full(dir.filePath("full.socket"));
    // The rest depends on this: with room left in the queue the send would succeed, and the drop
    // would not be tested.
    ASSERT_TRUE(full.Full()) << "the socket's queue did not fill (" << full.Queued() << " queued)";
    const zel::test::ScopedEnv env("ZEL_JOURNAL_SOCKET", dir.filePath("full.socket").toStdString());
    const QByteArray entry = JournalDatagram(
        JournalFields(LineRecord(zel::test::UpdatedReader(), zel::test::StationContext()), zel::test::UpdatedReader()));
    QString error;
    zel::platform::JournalFailure failure = zel::platform::JournalFailure::None;
    EXPECT_FALSE(zel::platform::SendToJournal(entry, &error, &failure));
    EXPECT_EQ(failure, zel::platform::JournalFailure::Full);
    EXPECT_FALSE(error.isEmpty());

    // The same failure seen one level up: LineJournal tries twice against the full socket, and
    // both tries count, also across different readers.
    LineJournal journal;
    EXPECT_FALSE(journal.Send(entry, "COM3"));
    EXPECT_FALSE(journal.Send(entry, "COM4"));
    EXPECT_EQ(journal.Dropped(), 2);

    // From here the variable names a path where no socket exists, which must be told apart from a
    // full one.
    const zel::test::ScopedEnv none("ZEL_JOURNAL_SOCKET", dir.filePath("none.socket").toStdString());
    LineJournal absent;
    EXPECT_FALSE(absent.Send(entry, "COM3"));
    // The send failed, yet nothing is counted: absence is a state of the system and not the loss
    // of a single entry.
    EXPECT_EQ(absent.Dropped(), 0);
    EXPECT_FALSE(zel::platform::SendToJournal(entry, &error, &failure));
    EXPECT_EQ(failure, zel::platform::JournalFailure::Absent);
}

TEST(JournalNotice, EachDropIsSaidWithItsReaderAbsenceOnce)
{
    using zel::platform::JournalFailure;
    struct Case {
        const char* what;
        JournalFailure failure;
        // Whether the absence was already reported; it silences a repeated Absent and nothing
        // else, which the Refused row shows by setting it and still expecting a notice.
        bool absenceSaid;
        // No value means there is nothing to tell the user: either the entry was sent, or the
        // absence is already known.
        std::optional<QString> notice;
    };
    const QString who = "COM3 (label SN-1)";
    const Case cases[] = {
        {"sent", JournalFailure::None, false, std::nullopt},
        {"full", JournalFailure::Full, false,
         "Journal: the entry of COM3 (label SN-1) was dropped (4 dropped so far); the records file holds it: why"},
        {"refused", JournalFailure::Refused, true,
         "Journal: the entry of COM3 (label SN-1) was dropped (4 dropped so far); the records file holds it: why"},
        {"absent, first time", JournalFailure::Absent, false,
         "The system journal does not take the records: why; the records file holds them"},
        {"absent again", JournalFailure::Absent, true, std::nullopt},
    };
    // The count 4 is passed in and printed as it stands, so the caller has to include the current
    // drop before asking for the text.
    for (const Case& c : cases) EXPECT_EQ(JournalNotice(c.failure, who, "why", 4, c.absenceSaid), c.notice) << c.what;
}

}  // namespace
