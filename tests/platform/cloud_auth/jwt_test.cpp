/*
 * Checks token signing, the signing key's storage, the random byte source and password records.
 * The token tests sign with one fixed key, then feed the verifier changed strings, so a refusal
 * can be traced to the change. The key tests work in folders under the test's temporary home and
 * compare what repeated loads return. The password tests compare records with each other as well
 * as with candidate passwords, since salting shows only between two records.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/auth/password_hasher.h"
#include "platform/cloud/auth/signing_key.h"
#include "platform/crypto/aes_gcm.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform::cloud;

namespace {
const QByteArray kKey = "0123456789abcdef0123456789abcdef";

// Encodes in the URL-safe alphabet without trailing '=', as the parts of a JWT are, so a hand-made
// part is refused for its content and not for its spelling.
QString b64(const QByteArray &raw) {
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

TEST(Jwt, SignedTokenHasThreePartsAndVerifiesWithTheSameKeyOnly) {
    const Json claims = {{"sub", "u1"}, {"iat", 1}, {"n", 1.5}};
    const QString token = Jwt::sign(claims, kKey);
    ASSERT_EQ(token.count('.'), 2);
    const auto verified = Jwt::verify(token, kKey);
    ASSERT_TRUE(verified);
    EXPECT_EQ(*verified, claims);
    EXPECT_FALSE(Jwt::verify(token, "another key of the same sort of size!"));
    EXPECT_EQ(*Jwt::decodeUnverified(token), claims);
}

TEST(Jwt, RefusesAlteredOrMalformedTokens) {
    const QString token = Jwt::sign({{"sub", "u1"}}, kKey);
    const QStringList parts = token.split('.');
    const QString otherPayload = b64(R"({"sub":"admin"})");
    const QString noneHeader = b64(R"({"alg":"none","typ":"JWT"})");
    // All cases run with the right key. Most keep some genuine parts: the swapped payload still
    // carries the real header and signature, so it is refused only if the signature covers the
    // payload. An added '=' carries no data in base64, so that refusal has to look at the text
    // itself.
    const struct { const char *name; QString token; } cases[] = {
        {"payload swapped", parts[0] + '.' + otherPayload + '.' + parts[2]},
        {"alg none, no signature", noneHeader + '.' + parts[1] + '.'},
        {"alg none, old signature", noneHeader + '.' + parts[1] + '.' + parts[2]},
        {"signature cut", parts[0] + '.' + parts[1] + '.' + parts[2].left(10)},
        {"two parts", parts[0] + '.' + parts[1]},
        {"four parts", token + ".x"},
        {"padding added", parts[0] + '.' + parts[1] + '.' + parts[2] + "="},
        {"not base64", parts[0] + ".%%%." + parts[2]},
        {"payload not an object", parts[0] + '.' + b64("[1]") + '.' + parts[2]},
        {"empty", QString()},
        {"non-latin", token + QChar(0x00e9)},
    };
    for (const auto &c : cases) EXPECT_FALSE(Jwt::verify(c.token, kKey)) << c.name;
    EXPECT_FALSE(Jwt::verify(token, QByteArray())) << "an empty key never verifies";
}

TEST(SigningKey, FileIsOwnerOnlyStableAndOverriddenByEnvironment) {
    const QString dir = test::TempHome::current()->path() + "/keys";
    const QByteArray first = SigningKey::load(dir);
    EXPECT_GE(first.size(), 32);
    // The first load made the key in a new folder; the second has to find that one, or tokens
    // signed earlier would stop verifying.
    EXPECT_EQ(SigningKey::load(dir), first);
    const QString file = dir + "/" + SigningKey::FileName;
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                               | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // The variable belongs to the whole process, so it is unset again below; left set, it would
    // decide the key in later tests too.
    qputenv(SigningKey::EnvironmentVariable, "shared-with-the-test-server");
    EXPECT_EQ(SigningKey::load(dir), "shared-with-the-test-server");
    qunsetenv(SigningKey::EnvironmentVariable);
}

TEST(SigningKey, EachNewHomeGetsItsOwnKey) {
    const QString home = test::TempHome::current()->path();
    const QByteArray a = SigningKey::load(home + "/a"), b = SigningKey::load(home + "/b");
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
}

TEST(SecureRandomBytes, FillsEveryByteAskedFor) {
    // 257 and more are past what the kernel promises in one call; 300,000 comes from fresh
    // zeroed pages, so a part left unfilled shows as a run of zeros.
    for (const int count : {0, 1, 32, 257, 300000}) {
        const QByteArray bytes = platform::crypto::secureRandomBytes(count);
        ASSERT_EQ(bytes.size(), count);
        // Random bytes hold about one zero in 256, so 300,000 give roughly 1,170, well under the
        // limit of 3,000. An unfilled stretch of a few thousand bytes would pass it.
        if (count >= 100000) EXPECT_LT(bytes.count(char(0)), count / 100) << count;
    }
    EXPECT_NE(platform::crypto::secureRandomBytes(16), platform::crypto::secureRandomBytes(16));
}

TEST(PasswordHasher, SaltedRecordsMatchOnlyTheirPassword) {
    const QString a = PasswordHasher::hash("correct horse");
    const QString b = PasswordHasher::hash("correct horse");
    EXPECT_NE(a, b) << "each record has its own salt";
    EXPECT_FALSE(a.contains("correct horse"));
    EXPECT_TRUE(PasswordHasher::matches("correct horse", a));
    EXPECT_TRUE(PasswordHasher::matches("correct horse", b));
    EXPECT_FALSE(PasswordHasher::matches("correct horsE", a));
    EXPECT_FALSE(PasswordHasher::matches("", a));
    // A record in a form the hasher does not write, and an empty one, have to come back as a plain
    // mismatch.
    EXPECT_FALSE(PasswordHasher::matches("correct horse", "plain$1$x$y"));
    EXPECT_FALSE(PasswordHasher::matches("correct horse", QString()));
}
