/*
 * Runs EncryptionService against stored fields whose plain text is known, first the bare
 * AES-256-CTR step and then whole decryption for a signed-in person. A fake user supplies uid,
 * e-mail and phone; the key comes from the uid and the IV from the identifier, so a wrong
 * identifier shows up as failed decryption. Much of what is checked, such as retries, masking and
 * single derivation, is visible in log lines, which LogCapture collects. The last test uses the
 * cloud project's own sign-in in place of the fake.
 */
#include <gtest/gtest.h>
#include <QStringList>
#include "cloud_auth_admin.h"
#include "core/encryption_service.h"
#include "fake_signed_in_user.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/registry/registry.h"
#include "run_task.h"

using qh::EncryptionService;
using qh::EncryptionServiceError;
using qh::test::runTask;

namespace {

// Legacy fields made with `openssl enc -aes-256-ctr -nopad` over PKCS#7-padded UTF-8, key
// SHA-256(uid), IV the first 16 bytes of SHA-256(identifier), then Base64.
constexpr const char *kUid = "uid-legacy-01";
const QString kByEmail = "6eOwuz3Gx2YukfIIPrO4HDoOxZ1Tshmdz1XYPYsp9w9WjmS1ZO/5e5d/md6/vKxU";  // ann@mail.example
const QString kByEmailPlain = QString::fromUtf8("Dear journal \u2014 today I felt calm \u2600");
const QString kByPhone = "LNO0uZDOFEFJeBhmWrSr5w==";                          // +15550100: "Phone person"
const QString kByPrefix = "tsJyc4LxDd8HntvF0/VYD+/XNBhphuiFlgNnXtQcO5A=";       // "No e-mail, no phone"
// The plain text fills one block of 16 bytes, so PKCS#7 adds another 16 and the field holds 32.
const QString kWholeBlock = "yP6wqmnA0TNtybMGZyVd+wpquuki2ynE/yOtQe8ZhH4=";     // "exactly 16 bytes"
const QString kBobsText = "WnfPQSr3WW7JxFs+MdXfnQ==";                          // uid-bob, bob@x.io: "Bob's text"
const QString kZeroPadded = "rYbRyR2sqBNc/5NkHlE4iA==";                        // 16 zero bytes: bad padding

// Records the lines of the "EncryptionService" logger.
class LogCapture {
public:
    // Qt takes a plain function pointer as its handler, so the lambda can't capture this and
    // reaches the list through the static s_lines. While it is installed, messages are not handed
    // on to the previous handler.
    LogCapture() {
        s_lines = &lines;
        _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
            if (ctx.category && QByteArray(ctx.category) == "EncryptionService") s_lines->append(msg);
        });
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    bool has(const QString &text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); });
    }
    QStringList lines;

private:
    // One pointer serves the whole class, so just one capture may be live at a time: a second
    // would take over the lines, and its end would not point s_lines back.
    static inline QStringList *s_lines = nullptr;
    QtMessageHandler _previous;
};

class EncryptionServiceTest : public ::testing::Test {
protected:
    qh::test::FakeSignedInUser auth;
    // What sign-out does: the person's cipher and identifier cache go.
    static void signOutState() { qh::platform::Registry::instance().removeScope(qh::platform::Registry::PersonScope); }

    // Gives the error's text, or "(no error)" when fn returns normally, so a missing throw fails
    // the comparison with a readable message. Exceptions of other types pass through to the test
    // framework.
    static std::string failureOf(const std::function<void()> &fn) {
        try {
            fn();
        } catch (const EncryptionServiceError &e) {
            return e.what();
        }
        return "(no error)";
    }
};

} // namespace

TEST(EncryptionPrimitive, Aes256CtrMatchesNistVectors) {
    // SP 800-38A F.5.5/F.5.6: CTR-AES256 (encryption and decryption are the same operation).
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray counter = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    // These 64 bytes are four blocks, and the counter ends in ff, so the first step to the next
    // block already carries into the byte before it.
    const QByteArray plain = QByteArray::fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = QByteArray::fromHex(
        "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
        "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    EXPECT_EQ(EncryptionService::aes256Ctr(key, counter, plain).toHex(), cipher.toHex());
    EXPECT_EQ(EncryptionService::aes256Ctr(key, counter, cipher).toHex(), plain.toHex());
    EXPECT_THROW(EncryptionService::aes256Ctr(key.left(16), counter, plain), std::invalid_argument);
    EXPECT_EQ(EncryptionService::IdentifierPrefix.size(), 17);
}

TEST_F(EncryptionServiceTest, DecryptsLegacyFieldsUnderTheAccountsIdentifier) {
    struct Case { const char *name; std::optional<QString> email; std::optional<QString> phone; QString text; QString plain; };
    const Case cases[] = {
        {"e-mail wins over phone", "ann@mail.example", "+15550100", kByEmail, kByEmailPlain},
        {"phone when no e-mail", std::nullopt, "+15550100", kByPhone, "Phone person"},
        {"prefix and uid when neither", std::nullopt, std::nullopt, kByPrefix, "No e-mail, no phone"},
        {"a whole block of padding", "ann@mail.example", std::nullopt, kWholeBlock, "exactly 16 bytes"},
    };
    for (const Case &c : cases) {
        // All four cases share one uid, so the service would see no change of person; dropping the
        // scope makes it look up the identifier anew for each.
        signOutState();
        auth.signIn(kUid, c.email, c.phone);
        runTask(EncryptionService::initialize());
        LogCapture log;
        EXPECT_EQ(EncryptionService::decryptData(c.text), c.plain) << c.name;
        // The answer alone would also come out right after a retry, so the log has to show that
        // the first attempt worked.
        EXPECT_FALSE(log.has("Decryption failed")) << c.name;
    }
}

TEST_F(EncryptionServiceTest, InitializeDerivesOncePerPersonAndMasksTheIdentifier) {
    auth.signOut();
    EXPECT_EQ(failureOf([] { runTask(EncryptionService::initialize()); }), "User not authenticated");
    EXPECT_EQ(failureOf([] { EncryptionService::decryptData(kByEmail); }), "User not authenticated for decryption");

    auth.signIn("uid-x", "abc@defg.hi");
    LogCapture log;
    runTask(EncryptionService::initialize());
    runTask(EncryptionService::initialize());
    EXPECT_EQ(auth.reloads, 1);
    EXPECT_EQ(log.lines.count("Initializing encryption for user: uid-x"), 1);
    // Letters are masked while the @ and the dot stay, which gives runs of three, four and two
    // stars.
    EXPECT_TRUE(log.has("Using identifier: ***@****.**"));
    EXPECT_FALSE(log.has("abc@defg.hi"));
}

TEST_F(EncryptionServiceTest, AFailedReloadIsMendedByTheRetry) {
    auth.signIn(kUid, "ann@mail.example");
    auth.failReload = true;
    LogCapture log;
    runTask(EncryptionService::initialize());  // IV from the prefix: the reload gave nothing
    EXPECT_TRUE(log.has("Failed to reload user data: "));
    // The uid has 13 characters and the prefix 17, so the fallback identifier shows as 30 stars.
    EXPECT_TRUE(log.has("Using identifier: " + QString(EncryptionService::IdentifierPrefix.size() + 13, '*')));

    // The first attempt runs with the IV from the fallback identifier and fails; the
    // reinitialization then picks up the e-mail, so the second succeeds.
    EXPECT_EQ(EncryptionService::decryptData(kByEmail), kByEmailPlain);
    EXPECT_TRUE(log.has("Decryption failed for data: 6eOwuz3Gx2YukfIIPrO4..., attempt: 1"));
    EXPECT_TRUE(log.has("Retrying decryption with reinitialization..."));
    EXPECT_FALSE(log.has("attempt: 2"));

    // Without a cached e-mail or phone the next initialisation looks again.
    signOutState();
    runTask(EncryptionService::initialize());
    runTask(EncryptionService::initialize());
    EXPECT_EQ(auth.reloads, 2);
}

TEST_F(EncryptionServiceTest, BadFieldsFailAfterThreeAttemptsAndBlanksAreEmpty) {
    auth.signIn(kUid, "ann@mail.example");
    const QString prefix = "Failed to decrypt data after 3 attempts. This should never happen. Original error: ";
    // Three ways to fail: text that is not Base64, ten bytes that don't fill a block, and a whole
    // block with wrong padding.
    for (const QString &bad : {QString("not base64 at all!"), QString("AAECAwQFBgcICQ=="), kZeroPadded}) {
        LogCapture log;
        const std::string failure = failureOf([&] { EncryptionService::decryptData(bad); });
        // Searching back from position 0 can match just at the start, so this is a starts-with
        // test that leaves the rest of the message open.
        EXPECT_EQ(failure.rfind(prefix.toStdString(), 0), 0u) << failure;
        for (int attempt = 1; attempt <= 3; ++attempt)
            EXPECT_TRUE(log.has("Decryption failed for data: " + bad.left(20) + "..., attempt: " + QString::number(attempt)))
                << bad.toStdString() << attempt;
    }
    LogCapture log;
    EXPECT_EQ(EncryptionService::decryptData("   "), "");
    EXPECT_TRUE(log.has("Attempted to decrypt empty string, returning empty string"));
    EXPECT_FALSE(log.has("Decryption failed"));
    // A failure leaves the cipher cleared and remade: the next good field still reads.
    EXPECT_EQ(EncryptionService::decryptData(kByEmail), kByEmailPlain);
}

TEST_F(EncryptionServiceTest, ASecondPersonGetsTheirOwnCipher) {
    auth.signIn(kUid, "ann@mail.example");
    runTask(EncryptionService::initialize());
    EXPECT_EQ(EncryptionService::decryptData(kByEmail), kByEmailPlain);

    auth.signIn("uid-bob", "bob@x.io");
    LogCapture log;
    // No initialize call comes between the sign-in and this line: decryptData itself notices the
    // new uid and derives again before its first attempt.
    EXPECT_EQ(EncryptionService::decryptData(kBobsText), "Bob's text");
    EXPECT_TRUE(log.has("User mismatch detected, reinitializing encryption service"));
    EXPECT_FALSE(log.has("Decryption failed"));
}

TEST(EncryptionServiceCloud, ReadsThePersonFromCloudAuthentication) {
    qh::platform::cloud::CloudProject &project = qh::platform::cloud::CloudProject::initializeApp();
    qh::test::CloudAuthAdmin admin(project);
    qh::test::CloudAuthAdmin::NewUser ann;
    ann.uid = kUid;
    ann.email = "ann@mail.example";
    admin.createUser(ann);
    runTask(project.auth().signInWithCustomToken(admin.mintCustomToken(kUid)));

    runTask(EncryptionService::initialize());
    EXPECT_EQ(EncryptionService::decryptData(kByEmail), kByEmailPlain);
    runTask(project.auth().signOut());
    // The cipher made for this person must not serve once nobody is signed in.
    EXPECT_THROW(EncryptionService::decryptData(kByEmail), EncryptionServiceError);
    qh::platform::cloud::CloudProject::shutdown();
}
