/*
 * Makes throwaway self-signed certificates and checks them by asking which hosts they name and by
 * loading them back from disk with matching and mismatching keys. The files go into the current
 * TempHome through one helper, whose returned path is handed straight to load. Failures come back
 * as an empty result plus a reason in a shared string, and the tests match on fragments of that
 * reason.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSslKey>

#include "server/main/server_certificate.h"
#include "temp_home.h"

using qh::server::ServerCertificate;
using qh::test::TempHome;

namespace {

// Returns the path so a call can sit inside load's argument list. The file object closes when the
// function returns, so the bytes are on disk before load opens the path.
QString written(const QString &name, const QByteArray &bytes) {
    const QString path = TempHome::current()->path() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(ServerCertificateMade, NamesItsHostAsAnAddressOrANameAndNothingElse) {
    // Host put in the certificate, another spelling that must match, and a near miss. HOME.example
    // passes because case is ignored, and 0:0:0:0:0:0:0:1 passes because it is the same address as
    // ::1.
    const std::tuple<QString, QString, QString> cases[] = {
        {"home.example", "HOME.example", "other.example"},
        {"192.168.1.5", "192.168.1.5", "192.168.1.6"},
        {"::1", "0:0:0:0:0:0:0:1", "127.0.0.1"},
    };
    for (const auto &[host, same, other] : cases) {
        QString why;
        const auto pem = ServerCertificate::make(host, why);
        ASSERT_TRUE(pem) << why.toStdString();
        const QSslCertificate certificate(pem->certificate);
        ASSERT_FALSE(certificate.isNull());
        EXPECT_TRUE(certificate.isSelfSigned()) << host.toStdString();
        EXPECT_TRUE(ServerCertificate::names(certificate, same)) << host.toStdString();
        EXPECT_FALSE(ServerCertificate::names(certificate, other)) << host.toStdString();
        EXPECT_LT(certificate.effectiveDate(), QDateTime::currentDateTimeUtc());
        EXPECT_GT(certificate.expiryDate(), QDateTime::currentDateTimeUtc().addYears(9));
        EXPECT_EQ(QSslKey(pem->key, QSsl::Ec).algorithm(), QSsl::Ec);
    }
}

TEST(ServerCertificateLoad, RefusesAKeyOfAnotherCertificateAndFilesItCannotRead) {
    QString why;
    // Both are made for the same host, so in the mismatch below only the key pair differs.
    const auto one = ServerCertificate::make(QStringLiteral("home.example"), why);
    const auto two = ServerCertificate::make(QStringLiteral("home.example"), why);
    ASSERT_TRUE(one && two);
    const QString certificate = written("one.pem", one->certificate);
    EXPECT_TRUE(ServerCertificate::load(certificate, written("one.key", one->key), why)) << why.toStdString();

    EXPECT_FALSE(ServerCertificate::load(certificate, written("two.key", two->key), why));
    EXPECT_TRUE(why.contains("does not belong")) << why.toStdString();
    EXPECT_FALSE(ServerCertificate::load(certificate, written("empty.key", {}), why));
    EXPECT_TRUE(why.contains("private key")) << why.toStdString();
    // The key here is a good one, so the refusal can only come from the certificate file.
    EXPECT_FALSE(ServerCertificate::load(written("junk.pem", "not a certificate"), written("one.key2", one->key), why));
    EXPECT_TRUE(why.contains("certificate")) << why.toStdString();
}

} // namespace
