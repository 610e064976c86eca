/*
 * Checks update verification from the bottom up: Ed25519 and file hashing first, then version
 * comparison, the canonical message, and finally whole feed documents. FeedSigner supplies a feed
 * that is accepted, and the refused ones mostly differ from it in one respect. Some are altered
 * after signing, others are signed over values that are not allowed, so a signature alone must not
 * be enough to get through.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "platform/crypto/signature.h"
#include "services/update/update_service.h"
#include "feed_signer.h"

using namespace qh;
using qh::test::FeedSigner;

namespace {

// 64 lower-case hex digits including letters, so toUpper() really changes it and the case handling
// below is put to the test.
const QString Digest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString ImageUrl = QStringLiteral("https://downloads.example.test/Quarnhold-6.4.140.dmg");

std::optional<UpdateInfo> verify(const Json &doc) {
    return UpdateService::verifySignedFeed(QByteArray::fromStdString(doc.dump()), FeedSigner::publicKeyBase64());
}

} // namespace

TEST(Ed25519, Ed25519MatchesTheRfc8032Vectors) {
    // All three strings are hex, and the first vector's message is empty, which is a valid input
    // to sign.
    struct Vector { const char *publicKey, *message, *signature; };
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Vector &v : vectors) {
        const QByteArray key = QByteArray::fromHex(v.publicKey);
        const QByteArray message = QByteArray::fromHex(v.message);
        QByteArray signature = QByteArray::fromHex(v.signature);
        EXPECT_TRUE(platform::crypto::ed25519Verify(key, message, signature)) << v.message;
        EXPECT_FALSE(platform::crypto::ed25519Verify(key, message + "x", signature)) << v.message;
        // Flips a single bit in place, so the two checks that need the intact signature have to
        // come before it.
        signature[10] = static_cast<char>(signature[10] ^ 1);
        EXPECT_FALSE(platform::crypto::ed25519Verify(key, message, signature)) << v.message;
    }
    // An Ed25519 public key has 32 bytes; one of 31 must give false even though the signature has
    // the right length.
    EXPECT_FALSE(platform::crypto::ed25519Verify(QByteArray(31, 'a'), {}, QByteArray(64, 'a')));
}

TEST(Ed25519, Sha256OfFileMatchesKnownDigestsAndSha256sum) {
    QTemporaryDir dir;
    // Returns the path so that the call can be nested in the hash call. The QFile is closed when
    // the lambda ends, so the bytes are flushed before they are read back.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    EXPECT_EQ(platform::crypto::sha256OfFile(write("abc", "abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(platform::crypto::sha256OfFile(write("empty", "")),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    // Several read pieces, checked against the system's own tool.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    // Without the i >> 9 term the bytes would repeat every 256, and pieces read twice or in the
    // wrong order could go unnoticed. The 17 extra bytes keep the size from being a round one, so
    // the last read is a short one.
    for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const QString path = write("big", big);
    QProcess tool;
    tool.start(QStringLiteral("sha256sum"), {path});
    ASSERT_TRUE(tool.waitForFinished());
    // sha256sum prints the 64 hex digits first and the file name after them, so only the digits
    // are kept.
    EXPECT_EQ(platform::crypto::sha256OfFile(path), QString::fromLatin1(tool.readAllStandardOutput().left(64)));

    EXPECT_EQ(platform::crypto::sha256OfFile(dir.filePath("missing")), std::nullopt);
}

TEST(UpdateService, IsNewerComparesNumericPartsAgainstTheOwnVersion) {
    struct Case { const char *version; bool newer; };
    const Case cases[] = {
        {"6.4.140", true},   {"6.5", true},       {"7", true},          {"6.4.139.1", true},
        {"v6.4.140", true},  {"6.4.139", false},  {"6.4.139+7", false}, {"6.4", false},
        {"6.3.999", false},  {"6.4.beta", false}, {"6.4.139.0", false}, {"6.10.0", true},
        {"", false},         {"6.4.140+build.9", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UpdateService::isNewer(QString::fromLatin1(c.version)), c.newer) << c.version;
    }
    // The table above holds only for this own version; when it is raised, the rows have to be
    // worked out again.
    EXPECT_STREQ(UpdateService::CurrentVersion, "6.4.139");
    // A part without digits counts as 0 on the own side too.
    EXPECT_TRUE(UpdateService::isNewer(QStringLiteral("1.0.1"), QStringLiteral("1.0.rc")));
}

TEST(UpdateService, CanonicalMessageIsSixLinesWithoutTrailingFeed) {
    const auto message = UpdateService::canonicalFeedMessage(QStringLiteral("6.4.140"), ImageUrl, Digest.toUpper(),
                                                             QStringLiteral("Faster.\nFixes — ünïcode"));
    ASSERT_TRUE(message);
    // The notes come last, so their own line breaks cannot be taken for the start of another
    // field. The digest was passed in upper case and appears here in lower case.
    EXPECT_EQ(*message, ("quarnhold-desktop-update/v1\nmacos\n6.4.140\n" + ImageUrl + "\n" + Digest
                         + "\nFaster.\nFixes — ünïcode").toUtf8());

    // A line break in version, address or digest would shift the lines after it and let two
    // different feeds share one message, so no message is made at all. Only the notes may contain
    // breaks.
    EXPECT_FALSE(UpdateService::canonicalFeedMessage("6.4.140\n", ImageUrl, Digest, {}));
    EXPECT_FALSE(UpdateService::canonicalFeedMessage("6.4.140", ImageUrl + "\r", Digest, {}));
    EXPECT_FALSE(UpdateService::canonicalFeedMessage("6.4.140", ImageUrl, Digest + "\n", {}));
    EXPECT_TRUE(UpdateService::canonicalFeedMessage("6.4.140", ImageUrl, Digest, "a\r\nb"));
}

TEST(UpdateService, VerifySignedFeedAcceptsOnlyWellFormedSignedEntries) {
    const Json good = FeedSigner::feed("6.4.140", ImageUrl, Digest, "Line one\nLine two");
    const auto info = verify(good);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (UpdateInfo{"6.4.140", ImageUrl, Digest, "Line one\nLine two"}));

    // An upper-case digest is lower-cased before the pattern and the message.
    Json upper = FeedSigner::feed("6.4.140", ImageUrl, Digest);
    // The signature was made over the lower-case digest and is left as it is, so the feed passes
    // only if the case is normalised before verification.
    upper["sha256"] = Digest.toUpper().toStdString();
    EXPECT_TRUE(verify(upper));
    // Surrounding blanks are trimmed before signing is checked.
    Json padded = FeedSigner::feed("6.4.140", ImageUrl, Digest);
    padded["version"] = " 6.4.140 ";
    padded["signature"] = " " + padded["signature"].get<std::string>() + "\n";
    EXPECT_TRUE(verify(padded));

    const auto withSignature = [&](const QByteArray &bytes) {
        Json doc = good;
        doc["signature"] = bytes.toBase64().toStdString();
        return doc;
    };
    // Decoded to raw bytes so that one can be cut off or added; doing that to the Base64 text
    // would test the decoding rather than the length check.
    const QByteArray signature = QByteArray::fromBase64(QByteArray::fromStdString(good["signature"].get<std::string>()));
    Json notesChanged = good;
    notesChanged["notes"] = "Line one\nLine 2";
    Json missingSignature = good;
    missingSignature.erase("signature");
    Json numericSignature = good;
    numericSignature["signature"] = 5;
    Json plainHttp = FeedSigner::feed("6.4.140", "http://downloads.example.test/a.dmg", Digest);
    Json notAUrl = FeedSigner::feed("6.4.140", "https://exa mple.test/%zz", Digest);
    Json shortDigest = FeedSigner::feed("6.4.140", ImageUrl, Digest.left(63));
    Json hexless = FeedSigner::feed("6.4.140", ImageUrl, QString(64, u'g'));
    // Signed over the clean version while sending the broken one, since canonicalFeedMessage()
    // makes no message for a version with a line break.
    Json versionBreak = FeedSigner::feedSignedOver({{"version", "6.4.140"}, {"url", ImageUrl.toStdString()},
                                                    {"sha256", Digest.toStdString()}, {"notes", ""}},
                                                   {{"version", "6.4.140\n7"}, {"url", ImageUrl.toStdString()},
                                                    {"sha256", Digest.toStdString()}, {"notes", ""}});
    Json numericVersion = good;
    numericVersion["version"] = 7;
    Json emptyUrl = FeedSigner::feed("6.4.140", "", Digest);

    // The array case wraps a document that is valid by itself, so it shows that the top level must
    // be an object.
    const std::pair<const char *, Json> refused[] = {
        {"notes changed after signing", notesChanged},
        {"signature of 63 bytes", withSignature(signature.left(63))},
        {"signature of 65 bytes", withSignature(signature + "x")},
        {"signature missing", missingSignature},
        {"signature not a string", numericSignature},
        {"signature empty", withSignature({})},
        {"image over plain http", plainHttp},
        {"image address not a URL", notAUrl},
        {"digest of 63 digits", shortDigest},
        {"digest not hexadecimal", hexless},
        {"line break in the version", versionBreak},
        {"version not a string", numericVersion},
        {"url empty", emptyUrl},
        {"array document", Json::array({good})},
    };
    for (const auto &[why, doc] : refused) EXPECT_FALSE(verify(doc)) << why;

    EXPECT_FALSE(UpdateService::verifySignedFeed("{not json", FeedSigner::publicKeyBase64()));
    // A feed that passes under the test key must fail under the built-in one, so the key passed in
    // really decides the outcome.
    EXPECT_FALSE(UpdateService::verifySignedFeed(QByteArray::fromStdString(good.dump()), UpdateService::BuiltInPublicKey));
    EXPECT_FALSE(UpdateService::verifySignedFeed(QByteArray::fromStdString(good.dump()), QByteArray(43, 'A')));
}
