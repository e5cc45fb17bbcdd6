// minisign's key and signature files: the tool's own files are read and verified, line
// ends as the tool accepts them, and every other shape is refused with a reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "tests/support/paths.h"
#include "tests/unit/updater/release_samples.h"
#include "updater/core/minisign.h"

namespace {

namespace minisign = zel::minisign;
using minisign::Verdict;
using zel::test::BytesOf;

// Binary mode keeps CR LF as it is in the file, which matters because signatures cover exact
// bytes. A file that cannot be opened gives an empty string, and the parse or comparison that
// follows then fails.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The samples are found through the source tree, so the tests do not depend on the folder they are
// started from.
std::string Fixture(const char* name)
{
    return ReadText(
        zel::test::SourceFile(QStringLiteral("tests/unit/updater/minisign/") + QLatin1String(name)).toStdString());
}

// The key id minisign wrote into the public key's comment when it made the key.
std::string IdInComment(const std::string& pubFile)
{
    const std::string marker = "minisign public key ";
    const std::size_t at = pubFile.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t from = at + marker.size();
    // Stops at CR or LF, whichever comes first, so both kinds of line end give the bare id. If
    // neither follows, the length becomes huge and substr simply takes the rest of the text.
    return pubFile.substr(from, pubFile.find_first_of("\r\n", from) - from);
}

// Expects text with plain LF ends; a CR LF already there would come out as CR CR LF.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// On a refused text the test is marked as failed with the parser's reason and goes on with an
// empty key, so the caller need not check for a missing value.
minisign::PublicKey ParsedKey(const std::string& text)
{
    std::string error;
    auto key = minisign::ParsePublicKey(text, &error);
    EXPECT_TRUE(key) << error;
    return key.value_or(minisign::PublicKey{});
}

// The same for signatures: a refusal shows up as a test failure here, not as a crash in the
// caller.
minisign::Signature ParsedSignature(const std::string& text)
{
    std::string error;
    auto signature = minisign::ParseSignature(text, &error);
    EXPECT_TRUE(signature) << error;
    return signature.value_or(minisign::Signature{});
}

TEST(Minisign, TheToolsOwnFilesVerify)
{
    const std::string message = Fixture("release.json");
    const minisign::PublicKey key = ParsedKey(Fixture("key.pub"));
    // The id is checked twice, against the comment in the file and against a literal, so that a
    // mistake in IdInComment cannot hide one in KeyIdText.
    EXPECT_EQ(minisign::KeyIdText(key.keyId), IdInComment(Fixture("key.pub")));
    EXPECT_EQ(minisign::KeyIdText(key.keyId), "32316FCB0504F552");
    EXPECT_EQ(key.untrustedComment, "minisign public key 32316FCB0504F552");

    struct Case {
        const char* file;
        minisign::Algorithm algorithm;
        const char* trustedComment;
    };
    const Case cases[] = {
        {"release.json.minisig", minisign::Algorithm::Prehashed, "release 2.10R231-2.10CHIP-20250601"},
        {"release.json.legacy.minisig", minisign::Algorithm::Legacy, "release 2.10R231-2.10CHIP-20250601 (legacy)"},
    };
    for (const Case& c : cases) {
        // Only the key and signature files get CR LF ends. The message stays as it is, since any
        // changed byte in it would rightly break the signature.
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (crlf ? " with CR LF" : ""));
            const std::string sigText = crlf ? WithCrLf(Fixture(c.file)) : Fixture(c.file);
            const std::string keyText = crlf ? WithCrLf(Fixture("key.pub")) : Fixture("key.pub");
            const minisign::Signature sig = ParsedSignature(sigText);
            EXPECT_EQ(sig.algorithm, c.algorithm);
            EXPECT_EQ(sig.trustedComment, c.trustedComment);
            EXPECT_EQ(sig.keyId, key.keyId);
            // The key is parsed again from the text with this case's line ends, so both parsers
            // are covered before Verify sees their results.
            EXPECT_EQ(minisign::Verify(ParsedKey(keyText), sig, BytesOf(message)), Verdict::Valid);
        }
    }
}

TEST(Minisign, WhatDoesNotFitIsToldApart)
{
    const std::string message = Fixture("release.json");
    const minisign::PublicKey key = ParsedKey(Fixture("key.pub"));
    const minisign::PublicKey other = ParsedKey(Fixture("other.pub"));
    EXPECT_EQ(minisign::KeyIdText(other.keyId), IdInComment(Fixture("other.pub")));

    for (const char* file : {"release.json.minisig", "release.json.legacy.minisig"}) {
        SCOPED_TRACE(file);
        const minisign::Signature sig = ParsedSignature(Fixture(file));
        std::string changed = message;
        changed[changed.find("1.0.0.1")] = '2';
        EXPECT_EQ(minisign::Verify(key, sig, BytesOf(changed)), Verdict::MessageAltered);
        EXPECT_EQ(minisign::Verify(key, sig, BytesOf(message + "\n")), Verdict::MessageAltered);
        // The key ids differ, and that is reported as its own verdict, so a person can tell a
        // wrong key from a changed file.
        EXPECT_EQ(minisign::Verify(other, sig, BytesOf(message)), Verdict::OtherKey);

        // The other key's bytes under this key's id: the id matches, the signature does not.
        minisign::PublicKey impostor = other;
        impostor.keyId = key.keyId;
        EXPECT_EQ(minisign::Verify(impostor, sig, BytesOf(message)), Verdict::MessageAltered);

        minisign::Signature altered = sig;
        // The signature of the message still holds here; the second, global signature is the one
        // that covers the trusted comment. The verdict must therefore name the comment and not the
        // message.
        altered.trustedComment += " (approved)";
        EXPECT_EQ(minisign::Verify(key, altered, BytesOf(message)), Verdict::TrustedCommentAltered);
        // The same change made in the file itself.
        std::string text = Fixture(file);
        // Twelve characters are replaced by twelve, so the file still parses and the change is
        // found only by Verify.
        text.replace(text.find("release 2.10"), 12, "release 9.99");
        EXPECT_EQ(minisign::Verify(key, ParsedSignature(text), BytesOf(message)), Verdict::TrustedCommentAltered);
    }
}

// A key the tool makes now: the id it writes into the comment is the id read from the key,
// and a file it signs verifies.
TEST(Minisign, AKeyTheToolMakesNowIsReadAsItSaysAndVerifies)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    // The test needs the real tool, so a machine without it reports a skip and not a failure.
    if (tool.isEmpty()) GTEST_SKIP() << "minisign is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Runs the tool in the temporary folder, so the relative names in the arguments stay inside it
    // and vanish with it.
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(tool, args);
        // Closes the tool's standard input, so a question it might ask there meets the end of
        // input instead of waiting for the full 60 seconds.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    // -G makes a key pair and -W leaves the secret key without a password, which lets the signing
    // below run with nobody there to type one.
    run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), QStringLiteral("k.pub"),
         QStringLiteral("-s"), QStringLiteral("k.sec")});
    const std::string message = "anything at all\n";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the tool reads it.
    std::ofstream(dir.filePath(QStringLiteral("m.txt")).toStdString(), std::ios::binary) << message;
    run({QStringLiteral("-S"), QStringLiteral("-s"), QStringLiteral("k.sec"), QStringLiteral("-m"),
         QStringLiteral("m.txt"), QStringLiteral("-t"), QStringLiteral("made now")});

    const std::string pubText = ReadText(dir.filePath(QStringLiteral("k.pub")).toStdString());
    const minisign::PublicKey key = ParsedKey(pubText);
    // IdInComment returns an empty text if the tool words its comment differently; stopping here
    // shows the comment itself, not just an id that does not match.
    ASSERT_FALSE(IdInComment(pubText).empty()) << pubText;
    EXPECT_EQ(minisign::KeyIdText(key.keyId), IdInComment(pubText));
    const minisign::Signature sig =
        ParsedSignature(ReadText(dir.filePath(QStringLiteral("m.txt.minisig")).toStdString()));
    EXPECT_EQ(sig.trustedComment, "made now");
    EXPECT_EQ(minisign::Verify(key, sig, BytesOf(message)), Verdict::Valid);
}

TEST(Minisign, KeyIdsReadAsLittleEndianNumbers)
{
    struct Case {
        minisign::KeyId id;
        const char* text;
    };
    // The last byte of the id is the most significant: a leading 1 reads as 1, a closing 0x80 as
    // 8000000000000000. The third id ends in 0x08 and so would begin with 08; it is printed as
    // 8C9026C5BED5B96, 15 digits.
    const Case cases[] = {
        // No leading zeros, as minisign prints an id (one in sixteen keys has fewer digits).
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1"},
        {{0x96, 0x5B, 0xED, 0x5B, 0x6C, 0x02, 0xC9, 0x08}, "8C9026C5BED5B96"},
        {{0, 0, 0, 0, 0, 0, 0, 0x80}, "8000000000000000"},
        {{0x52, 0xF5, 0x04, 0x05, 0xCB, 0x6F, 0x31, 0x32}, "32316FCB0504F552"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(minisign::KeyIdText(c.id), c.text);
}

TEST(Minisign, MalformedPublicKeysAreRefused)
{
    const std::string good = Fixture("key.pub");
    const std::string comment = good.substr(0, good.find('\n') + 1);
    // Takes the second line without its line end: the whole length less the comment line, which
    // includes its own LF, less one for the last LF.
    const std::string keyLine = good.substr(comment.size(), good.size() - comment.size() - 1);
    // The key's own bytes, to be cut, lengthened or given another algorithm.
    std::array<uint8_t, 43> blob{};
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(blob.data(), blob.size(), keyLine.data(), keyLine.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // Two bytes of algorithm, eight of key id and 32 of Ed25519 key make 42.
    ASSERT_EQ(length, 42u);
    std::array<uint8_t, 43> prehashedAlgorithm = blob;
    // Makes the algorithm ED, which minisign uses for signatures over a hashed message; a public
    // key must say Ed, so this one is refused although its length is right.
    prehashedAlgorithm[1] = 'D';

    struct Case {
        const char* what;
        std::string text;
        const char* reason;  // a part of the error
    };
    // Each text departs from the good file in one way, and the reason has to name that departure.
    // The NUL case gives the length 23 explicitly, 19 for the prefix and 4 for a, NUL, b and LF,
    // because a plain literal would end at the NUL. A blank line at the end counts as a line,
    // hence 3 lines.
    const Case cases[] = {
        {"empty", "", "0 lines"},
        {"comment alone", comment, "1 lines"},
        {"a blank line after", good + "\n", "3 lines"},
        {"no comment prefix", "minisign public key\n" + keyLine + "\n", "untrusted comment: "},
        {"key line with a trailing blank", comment + keyLine + " \n", "base64 of 42 bytes"},
        {"key line in the URL-safe alphabet", comment + "RWRS9QQFy28xMv0uNFi_QnjboZU5cJ-994xuw1ER6GlOOsg3lratCqKb\n",
         "base64"},
        {"key cut by one byte", comment + zel::test::Base64(blob.data(), 41) + "\n", "base64 of 42 bytes"},
        {"key one byte longer", comment + zel::test::Base64(blob.data(), 43) + "\n", "base64 of 42 bytes"},
        {"algorithm ED", comment + zel::test::Base64(prehashedAlgorithm.data(), 42) + "\n", "Ed25519"},
        {"a carriage return inside the comment", "untrusted comment: a\rb\n" + keyLine + "\n", "carriage return"},
        {"a NUL inside the comment", std::string("untrusted comment: a\0b\n", 23) + keyLine + "\n", "NUL"},
        {"comment of 1025 bytes", "untrusted comment: " + std::string(1025, 'x') + "\n" + keyLine + "\n", "longer"},
        {"file over 2048 bytes", good + std::string(2048, '\n'), "larger than 2048"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(minisign::ParsePublicKey(c.text, &error)) << c.what;
        // A refusal alone is not enough: a text turned down for some other reason would pass the
        // check above but not this one.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // What minisign accepts stays accepted: no end on the last line, CR LF ends, a long comment.
    for (const std::string& text :
         {comment + keyLine, WithCrLf(good), "untrusted comment: " + std::string(1024, 'x') + "\n" + keyLine + "\n"})
        EXPECT_TRUE(minisign::ParsePublicKey(text, nullptr)) << text;
}

TEST(Minisign, MalformedSignaturesAreRefused)
{
    const std::string good = Fixture("release.json.minisig");
    std::vector<std::string> lines;
    std::istringstream in(good);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Untrusted comment, signature, trusted comment, global signature: the cases below address the
    // lines by these positions, 0 to 3.
    ASSERT_EQ(lines.size(), 4u);
    // Puts an LF after each part, including the last, so an empty last part still makes a line of
    // its own.
    const auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += part + "\n";
        return text;
    };
    // Works on a copy, so one case cannot alter the lines another is built from.
    const auto with = [&](std::size_t index, const std::string& line) {
        std::vector<std::string> changed = lines;
        changed[index] = line;
        return join(changed);
    };
    // Exactly the size of a signature blob: two bytes of algorithm, eight of key id and 64 of
    // signature. A longer sample would not fit and the decode would fail.
    std::array<uint8_t, 74> blob{};
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(blob.data(), blob.size(), lines[1].data(), lines[1].size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    std::array<uint8_t, 74> otherAlgorithm = blob;
    // Ex is neither Ed nor ED. The length stays 74, so the refusal has to come from the algorithm.
    otherAlgorithm[1] = 'x';

    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    // The cuts take whole groups of four characters, so what is left is still proper base64 and
    // only its length is wrong: the signature drops from 74 bytes to 72, the global one from 64 to
    // 61. The missing global signature keeps an empty fourth line, so it is not caught by the line
    // count, unlike the case with three lines.
    const Case cases[] = {
        {"three lines", join({lines[0], lines[1], lines[2]}), "3 lines"},
        {"five lines", good + "extra\n", "5 lines"},
        {"a blank line at the end", good + "\n", "5 lines"},
        {"untrusted comment without its prefix", with(0, "signature from minisign"), "untrusted comment: "},
        {"trusted comment without its prefix", with(2, "trusted: release"), "trusted comment: "},
        {"trusted comment prefix without its blank", with(2, "trusted comment:release"), "trusted comment: "},
        {"signature line cut", with(1, lines[1].substr(0, lines[1].size() - 4)), "base64 of 74 bytes"},
        {"signature line with a blank inside", with(1, lines[1].substr(0, 10) + " " + lines[1].substr(10)), "base64"},
        {"unknown algorithm", with(1, zel::test::Base64(otherAlgorithm.data(), otherAlgorithm.size())), "algorithm"},
        {"global signature cut", with(3, lines[3].substr(4)), "global signature"},
        {"global signature missing", join({lines[0], lines[1], lines[2], ""}), "global signature"},
        {"a carriage return inside the trusted comment", with(2, "trusted comment: a\rb"), "carriage return"},
        {"trusted comment of 8193 bytes", with(2, "trusted comment: " + std::string(8193, 'x')), "longer"},
        {"file over 16 KiB", with(0, "untrusted comment: x") + std::string(16384, '\n'), "larger than 16384"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(minisign::ParseSignature(c.text, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The accepted side of the limits above: no LF after the last line, CR LF ends, a trusted
    // comment with nothing behind its prefix, and one of 8192 bytes, one fewer than the refused
    // case. The null error pointer shows that a caller may leave the reason out.
    const std::string withoutLastEnd = good.substr(0, good.size() - 1);
    for (const std::string& text : {withoutLastEnd, WithCrLf(good), with(2, "trusted comment: "),
                                    with(2, "trusted comment: " + std::string(8192, 'x'))})
        EXPECT_TRUE(minisign::ParseSignature(text, nullptr)) << text;
}

}  // namespace
