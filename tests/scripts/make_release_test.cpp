// scripts/make-release.sh with keys the minisign tool makes on the spot: what it writes is a
// release the library takes, trusted, with the carried images in it byte for byte; its
// archive is the same for the same inputs; bad arguments end it with 2 and its usage line.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/paths.h"
#include "updater/core/minisign.h"
#include "updater/core/reader_frames.h"
#include "updater/release/release_file.h"

namespace {

// exitCode stays -1 for a program that did not start, ran out of time or crashed, so no such run
// can pass for the 0, 1 or 2 the tests expect.
struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// program with args in folder; input goes to its standard input, which is then closed.
ToolRun RunTool(const QString& program, const QStringList& args, const QString& folder, const QByteArray& input = {})
{
    // Relative names in args resolve in folder, which is how the tests get by with bare names such
    // as k.sec.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    if (!process.waitForStarted(60000)) return {};
    process.write(input);
    // The channel closes once the buffered input is written. A tool that asks for more then meets
    // the end of input instead of waiting until the time runs out.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        // The second wait reaps the killed process before QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return {};
    }
    ToolRun run;
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A file that cannot be opened reads as empty, without an error. Two missing files would therefore
// compare equal; the callers check the exit code, or the count of members, as well.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns the bytes into the type the release's images are compared in.
std::vector<uint8_t> BytesOf(const QByteArray& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Owns copies of its strings, since libarchive reuses the entry for the next header.
struct MemberHeader {
    std::string name;
    int64_t uid, gid, mtime;
    std::string uname, gname;
    int mode;
};

// Lists the members in archive order. Only the tar format and no compression filter is enabled, so
// a compressed file gives an empty list.
std::vector<MemberHeader> HeadersOf(const QByteArray& file)
{
    std::vector<MemberHeader> headers;
    archive* a = archive_read_new();
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, file.constData(), static_cast<size_t>(file.size())) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        // The loop ends at the end of the archive and on a read error alike, so a damaged archive
        // shows as too few headers. Member data left unread is skipped by the next call.
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            // libarchive gives null for an absent name, and a std::string must not be built from
            // null.
            const char* uname = archive_entry_uname(entry);
            const char* gname = archive_entry_gname(entry);
            headers.push_back({archive_entry_pathname(entry), archive_entry_uid(entry), archive_entry_gid(entry),
                               archive_entry_mtime(entry), uname ? uname : "", gname ? gname : "",
                               static_cast<int>(archive_entry_perm(entry))});
        }
    }
    archive_read_free(a);
    return headers;
}

// Each test gets its own temporary folder and a fresh key pair in it, so none depends on a key or
// a release another one made.
class MakeReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        minisign_ = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        // A skip in SetUp also keeps the test body from running, so no test goes on with an empty
        // minisign_.
        if (minisign_.isEmpty()) GTEST_SKIP() << "minisign is not installed";
        ASSERT_TRUE(dir_.isValid());
        // A key without a password, as a build machine would have none to type.
        const ToolRun made = RunTool(minisign_,
                                     {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                                      QStringLiteral("k.pub"), QStringLiteral("-s"), QStringLiteral("k.sec")},
                                     dir_.path());
        ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
        std::string error;
        const QByteArray pub = ReadAll(dir_.filePath(QStringLiteral("k.pub")));
        auto key = zel::minisign::ParsePublicKey(std::string_view(pub.constData(), pub.size()), &error);
        ASSERT_TRUE(key) << error;
        key_ = *key;
        pubText_ = pub;
    }

    // The script is handed to bash as an argument, so it needs no execute permission. It runs in
    // dir_, where the keys are and the releases go.
    ToolRun MakeRelease(const QStringList& args, const QByteArray& input = {})
    {
        QStringList all{zel::test::SourceFile(QStringLiteral("scripts/make-release.sh"))};
        all += args;
        return RunTool(QStringLiteral("bash"), all, dir_.path(), input);
    }

    // The order is relied on by index: 1 is the key file, 3 the output, 4 the ROM, 5 the chip
    // image, 6 and 7 their versions. Tests replace or cut items by these places, so a new argument
    // belongs in more, which goes last.
    QStringList Args(const QString& out, const QStringList& more = {}) const
    {
        return QStringList{
                   QStringLiteral("--key"),     QStringLiteral("k.sec"),    QStringLiteral("--out"), out, rom_, chip_,
                   QStringLiteral("2.10R231 "), QStringLiteral("2.10CHIP ")} +
               more;
    }

    // Trusts key_ alone. On a refusal the result is empty and refusal tells why.
    std::optional<zel::release::Release> Check(const QString& file, zel::release::Refusal* refusal) const
    {
        const std::vector<zel::minisign::PublicKey> keys{key_};
        return zel::release::CheckReleaseFile(dir_.filePath(file), keys, ZEL_FILE_VERSION, refusal);
    }

    QString minisign_;
    QTemporaryDir dir_;
    zel::minisign::PublicKey key_;
    // Kept as text because the key id is looked up in its comment line, which ParsePublicKey's
    // result need not carry.
    QByteArray pubText_;
    const QString rom_ = zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot"));
    const QString chip_ = zel::test::SourceFile(QStringLiteral("resources/firmware/chip.hex"));
};

TEST_F(MakeReleaseTest, AReleaseSignedWithTheToolIsAcceptedAndTrusted)
{
    const ToolRun run =
        MakeRelease(Args(QStringLiteral("r.zfw"), {QStringLiteral("--id"), QStringLiteral("test-1"),
                                                   QStringLiteral("--notes"), QStringLiteral("日本語 \"quoted\"")}));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    zel::release::Refusal refusal;
    const auto release = Check(QStringLiteral("r.zfw"), &refusal);
    ASSERT_TRUE(release) << refusal.Line();
    EXPECT_TRUE(release->trusted);
    // minisign writes the key id into the comment of the public key file, so this ties the
    // reported signer to the key made in SetUp.
    EXPECT_TRUE(pubText_.contains(QByteArray("minisign public key ") + release->signerKeyId.c_str()));
    EXPECT_EQ(release->trustedComment, "release test-1");
    EXPECT_EQ(release->manifest.id, "test-1");
    EXPECT_EQ(release->manifest.model, zel::reader::kSupportedModel);
    // The blank at the end is the ninth character of the version and has to survive the way
    // through the script and the manifest.
    EXPECT_EQ(release->manifest.versions.rom, "2.10R231 ");
    EXPECT_EQ(release->manifest.versions.chip, "2.10CHIP ");
    // No --min-program-version was given, so this is the script's default.
    EXPECT_EQ(release->manifest.minProgramVersion, ZEL_FILE_VERSION);
    // Quotes and non-ASCII letters have to come through the manifest's JSON unchanged.
    EXPECT_EQ(release->manifest.notes, "日本語 \"quoted\"");
    EXPECT_EQ(release->romImage, BytesOf(ReadAll(rom_)));
    EXPECT_EQ(release->chipImage, BytesOf(ReadAll(chip_)));
}

TEST_F(MakeReleaseTest, TheSameInputsGiveTheSameArchive)
{
    // The id is fixed because the default one holds the date, and two runs on either side of
    // midnight would differ.
    const QStringList id{QStringLiteral("--id"), QStringLiteral("same")};
    ASSERT_EQ(MakeRelease(Args(QStringLiteral("a.zfw"), id)).exitCode, 0);
    ASSERT_EQ(MakeRelease(Args(QStringLiteral("b.zfw"), id)).exitCode, 0);
    const QByteArray a = ReadAll(dir_.filePath(QStringLiteral("a.zfw")));
    EXPECT_EQ(a, ReadAll(dir_.filePath(QStringLiteral("b.zfw"))));
    const std::vector<MemberHeader> headers = HeadersOf(a);
    // Must stop the test on a mismatch, as the loop below indexes names, which has four items. It
    // also rules out that the two files were equal only by being empty.
    ASSERT_EQ(headers.size(), 4u);
    const char* names[] = {"chip.hex", "release.json", "release.json.minisig", "rom.mot"};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(headers[i].name, names[i]);
        EXPECT_EQ(headers[i].uid, 0);
        EXPECT_EQ(headers[i].gid, 0);
        EXPECT_EQ(headers[i].uname, "");
        EXPECT_EQ(headers[i].gname, "");
        // The members are made anew in each run, so a real time here would make the archives
        // differ.
        EXPECT_EQ(headers[i].mtime, 0);
        EXPECT_EQ(headers[i].mode, 0644);
    }
}

// Both versions are nine characters and share their first four, "1.0 ", so the script takes them
// as a pair.
TEST_F(MakeReleaseTest, TheDefaultIdComesFromTheVersionsAndTheDate)
{
    const QStringList args{QStringLiteral("--key"),
                           QStringLiteral("k.sec"),
                           QStringLiteral("--out"),
                           QStringLiteral("d.zfw"),
                           rom_,
                           chip_,
                           QStringLiteral("1.0 A/b  "),
                           QStringLiteral("1.0 CHIP ")};
    ASSERT_EQ(MakeRelease(args).exitCode, 0);
    zel::release::Refusal refusal;
    const auto release = Check(QStringLiteral("d.zfw"), &refusal);
    ASSERT_TRUE(release) << refusal.Line();
    const QString id = QString::fromStdString(release->manifest.id);
    // Blanks at the end are dropped, and an inner blank or slash becomes an underscore: "1.0 A/b
    // " gives 1.0_A_b and "1.0 CHIP " gives 1.0_CHIP. Eight digits of date follow.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\.0_A_b-1\\.0_CHIP-20[0-9]{6}$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(release->trustedComment, "release " + release->manifest.id);
}

// A key with a password: minisign asks for it (on a terminal, or as here from standard
// input), and a wrong one leaves no release behind.
TEST_F(MakeReleaseTest, AKeyWithAPasswordSignsWhenItIsGiven)
{
    // Without -W the tool asks for the password and then for its repetition, hence the two lines
    // of input.
    const ToolRun made = RunTool(minisign_,
                                 {QStringLiteral("-G"), QStringLiteral("-p"), QStringLiteral("p.pub"),
                                  QStringLiteral("-s"), QStringLiteral("p.sec")},
                                 dir_.path(), "pass phrase\npass phrase\n");
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    QStringList args = Args(QStringLiteral("p.zfw"));
    args[1] = QStringLiteral("p.sec");
    const ToolRun wrong = MakeRelease(args, "other phrase\n");
    // A failed signing ends with 1, apart from the 2 of bad arguments.
    EXPECT_EQ(wrong.exitCode, 1) << wrong.errors.toStdString();
    // Has to be checked before the next run, which writes the same name.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("p.zfw"))));
    const ToolRun right = MakeRelease(args, "pass phrase\n");
    ASSERT_EQ(right.exitCode, 0) << right.errors.toStdString();

    const QByteArray pub = ReadAll(dir_.filePath(QStringLiteral("p.pub")));
    const auto key = zel::minisign::ParsePublicKey(std::string_view(pub.constData(), pub.size()), nullptr);
    ASSERT_TRUE(key);
    zel::release::Refusal refusal;
    const std::vector<zel::minisign::PublicKey> keys{*key};
    EXPECT_TRUE(
        zel::release::CheckReleaseFile(dir_.filePath(QStringLiteral("p.zfw")), keys, ZEL_FILE_VERSION, &refusal))
        << refusal.Line();
    // The first key does not trust it.
    EXPECT_FALSE(Check(QStringLiteral("p.zfw"), &refusal));
    // The same file has just passed with its own key, so the refusal is about who signed, not
    // about a broken signature.
    EXPECT_EQ(refusal.code, zel::release::RefusalCode::UntrustedKey);
}

TEST_F(MakeReleaseTest, BadArgumentsEndWithTwoAndTheUsage)
{
    // Every case shares this name, so a release left by one would also fail the cases after it.
    const QString out = QStringLiteral("bad.zfw");
    // Replaces one item of an otherwise good command line, so that a case has a single thing
    // wrong.
    const auto with = [&](int index, const QString& value) {
        QStringList args = Args(out);
        args[index] = value;
        return args;
    };
    QFile large(dir_.filePath(QStringLiteral("large.mot")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte over the limit: 16 * 1048576 + 1 = 16777217, the number the script has to report.
    // resize() sets the length without the test writing the data.
    ASSERT_TRUE(large.resize((qint64{16} << 20) + 1));
    large.close();
    // what names the case in a failure message; reason is a part of the error text, so each case
    // must fail for its own cause and not merely with 2.
    struct Case {
        const char* what;
        QStringList args;
        const char* reason;
    };
    // Cutting works on Args by place: mid(0, 7) loses the chip version, mid(2) the key and its
    // value. The tab case has the right length of nine, and "2.10CHIé" is eight characters but
    // nine bytes in UTF-8, so both are refused for their characters even where bytes are counted.
    const Case cases[] = {
        {"nothing", {}, "ROM, CHIP, ROMVER and CHIPVER are needed, 0 given"},
        {"three positionals", Args(out).mid(0, 7), "3 given"},
        {"no --key", Args(out).mid(2), "--key is needed"},
        {"no --out", Args(out).mid(0, 2) + Args(out).mid(4), "--out is needed"},
        {"--out without its value", Args(out) + QStringList{QStringLiteral("--out")}, "--out needs a value"},
        {"a missing key file", with(1, QStringLiteral("none.sec")), "no secret key file: none.sec"},
        {"--out naming a folder", with(3, QStringLiteral(".")), "--out names a folder"},
        {"a missing ROM", with(4, QStringLiteral("none.mot")), "no such file: none.mot"},
        {"a missing chip image", with(5, QStringLiteral("none.hex")), "no such file: none.hex"},
        {"a ROM over 16 MiB", with(4, large.fileName()), "16777217 bytes"},
        {"a ROM version of 8", with(6, QStringLiteral("2.10R231")), "9 printable ASCII"},
        {"a chip version of 10", with(7, QStringLiteral("2.10CHIP  ")), "9 printable ASCII"},
        {"a version with a tab", with(7, QStringLiteral("2.10CHIP\t")), "9 printable ASCII"},
        {"a version with a non-ASCII letter", with(7, QStringLiteral("2.10CHIé")), "9 printable ASCII"},
        {"versions of two releases", with(7, QStringLiteral("2.11CHIP ")), "differ in their first four"},
        {"an unknown option", Args(out) + QStringList{QStringLiteral("--model")}, "unknown option --model"},
        {"an id with a blank", Args(out) + QStringList{QStringLiteral("--id"), QStringLiteral("a b")},
         "a release id is"},
        {"a program version with letters",
         Args(out) + QStringList{QStringLiteral("--min-program-version"), QStringLiteral("1.0a")},
         "--min-program-version is dot-separated numbers"},
    };
    for (const Case& c : cases) {
        const ToolRun run = MakeRelease(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.what;
        EXPECT_TRUE(run.errors.contains(QLatin1String(c.reason))) << c.what << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("usage: make-release.sh --key SECRET_KEY --out F.zfw")))
            << c.what;
        EXPECT_FALSE(QFile::exists(dir_.filePath(out))) << c.what;
    }
}

}  // namespace
