// quarnhold-server as a person starts it: a process of its own on a loopback port, then on TLS
// with the certificate it makes and keeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "claimed_port.h"
#include "file_modes.h"
#include "platform/json.h"
#include "raw_http_client.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;

namespace {

// The program with its output (both channels) collected as it comes.
class ServerProcess {
public:
    explicit ServerProcess(const QStringList &arguments) {
        _process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/quarnhold-server"));
        _process.setArguments(arguments);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&_process, &QProcess::readyRead, &_process, [this] { output += QString::fromUtf8(_process.readAll()); });
        _process.start();
    }
    ~ServerProcess() { stop(); }

    // The rest of the first line that holds `marker`, once the program printed it.
    std::optional<QString> lineAfter(const QString &marker) {
        std::optional<QString> found;
        waitUntil([&] {
            for (const QString &line : output.split(QLatin1Char('\n'))) {
                const qsizetype at = line.indexOf(marker);
                if (at >= 0 && output.contains(line + QLatin1Char('\n'))) {
                    found = line.mid(at + marker.size()).trimmed();
                    return true;
                }
            }
            return _process.state() == QProcess::NotRunning;
        }, std::chrono::seconds(60));
        return found;
    }

    // Waits for the program to end by itself; its exit status.
    int finished() {
        waitUntil([&] { return _process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
        output += QString::fromUtf8(_process.readAll());
        return _process.state() == QProcess::NotRunning ? _process.exitCode() : -1;
    }

    // SIGTERM, as systemd stops it; the exit status.
    int stop() {
        if (_process.state() == QProcess::NotRunning) return _process.exitCode();
        _process.terminate();
        if (!waitUntil([&] { return _process.state() == QProcess::NotRunning; }, std::chrono::seconds(30))) {
            _process.kill();
            _process.waitForFinished(5000);
            return -1;
        }
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }

    QString output;

private:
    QProcess _process;
};

QString dataFolder() { return TempHome::current()->path() + QStringLiteral("/server-data"); }

const QRegularExpression FingerprintForm(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"));

} // namespace

TEST(ServerProgram, ServesItsLoopbackNamesAndNoOtherHost) {
    ServerProcess server({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dataFolder()});
    const std::optional<QString> origin = server.lineAfter(QStringLiteral("[server] serving on "));
    ASSERT_TRUE(origin) << server.output.toStdString();
    const QUrl url(*origin);
    ASSERT_EQ(url.scheme(), "http");
    ASSERT_EQ(url.host(), "127.0.0.1");
    const RawHttp http{quint16(url.port())};
    const QByteArray port = QByteArray::number(url.port());
    const std::pair<QByteArray, int> cases[] = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"home.example:" + port, 421}, {"127.0.0.1:1", 421}};
    for (const auto &[host, status] : cases) EXPECT_EQ(http.get("/download", host).status, status) << host.toStdString();
    EXPECT_FALSE(server.output.contains(QStringLiteral("certificate SHA-256")));
    // Its data went where it was told.
    EXPECT_TRUE(QDir(dataFolder() + QStringLiteral("/cloud")).exists());
    EXPECT_EQ(server.stop(), 0) << server.output.toStdString();
}

// A store that cannot be reached at start is said in one line and ends the program with 1 (its
// unit then starts it again later), never an abort.
TEST(ServerProgram, SaysItsDatabaseCannotBeReachedAndExitsWithOne) {
    ServerProcess server({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dataFolder(),
                          QStringLiteral("--store"), QStringLiteral("postgresql://qh:secret-word@127.0.0.1:1/nowhere")});
    EXPECT_EQ(server.finished(), 1) << server.output.toStdString();
    EXPECT_TRUE(server.output.contains(QStringLiteral("quarnhold-server: the database of --store cannot be reached")))
        << server.output.toStdString();
    EXPECT_FALSE(server.output.contains(QStringLiteral("reached: the database"))) << "said once: " << server.output.toStdString();
    EXPECT_FALSE(server.output.contains(QStringLiteral("terminate called"))) << server.output.toStdString();
    EXPECT_FALSE(server.output.contains(QStringLiteral("secret-word"))) << "the password stays out of the log";
}

TEST(ServerProgram, MakesItsCertificateOnceAndServesEveryRequestOverTls) {
    const ClaimedPort claimed;
    ASSERT_GT(claimed.number(), 0);
    const QByteArray port = QByteArray::number(claimed.number());
    const QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:") + QString::fromLatin1(port),
                                QStringLiteral("--public-origin"), QStringLiteral("https://home.example:") + QString::fromLatin1(port),
                                QStringLiteral("--data"), dataFolder()};
    const QString certificateFile = dataFolder() + QStringLiteral("/tls/certificate.pem");
    const QString keyFile = dataFolder() + QStringLiteral("/tls/key.pem");
    QString first;
    {
        ServerProcess server(arguments);
        const std::optional<QString> printed = server.lineAfter(QStringLiteral("[server] certificate SHA-256 "));
        ASSERT_TRUE(printed) << server.output.toStdString();
        first = *printed;
        EXPECT_TRUE(FingerprintForm.match(first).hasMatch()) << first.toStdString();
        EXPECT_TRUE(server.output.contains(QStringLiteral("[server] serving on https://home.example:") + QString::fromLatin1(port)));
        EXPECT_EQ(modeOf(keyFile), 0600);
        EXPECT_EQ(modeOf(certificateFile), 0600);
        EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/tls")), 0700);

        // A client that pins what the server printed.
        RawHttp pinned{quint16(claimed.number()), QSslConfiguration::defaultConfiguration(),
                       QStringLiteral("home.example"), first};
        const RawHttp::Answer page = pinned.get("/download", "home.example:" + port);
        EXPECT_EQ(page.status, 200) << page.error.toStdString();
        EXPECT_EQ(QString::fromLatin1(page.peer.digest(QCryptographicHash::Sha256).toHex(':').toUpper()), first);
        // The origin is the public one alone: the loopback address is another name.
        EXPECT_EQ(pinned.get("/download", "127.0.0.1:" + port).status, 421);

        // As the app trusts it once pinned: its certificate among the authorities, names checked.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.setCaCertificates(QSslCertificate::fromPath(certificateFile));
        const RawHttp trusted{quint16(claimed.number()), trusting, QStringLiteral("home.example")};
        const RawHttp::Answer trustedPage = trusted.get("/download", "home.example:" + port);
        EXPECT_EQ(trustedPage.status, 200) << trustedPage.error.toStdString();
        const RawHttp otherName{quint16(claimed.number()), trusting, QStringLiteral("other.example")};
        EXPECT_EQ(otherName.get("/download", "home.example:" + port).status, 0);

        // The sign-in page, served at the https origin, shows the same fingerprint.
        const RawHttp::Answer started = trusted.send("POST", "/api/v2/auth/device/start", "home.example:" + port,
                                                     "Content-Type: application/json\r\n", "{}");
        ASSERT_EQ(started.status, 200) << started.body.toStdString();
        const std::string code = parseJson(started.body).value("device_code", "");
        const RawHttp::Answer signIn = trusted.get("/cli-auth?code=" + QUrl::toPercentEncoding(QString::fromStdString(code)), "home.example:" + port);
        EXPECT_EQ(signIn.status, 200);
        EXPECT_TRUE(signIn.body.contains(first.toLatin1())) << signIn.body.toStdString();
        // The account lives on the server, not on the computer the browser runs on.
        EXPECT_TRUE(signIn.body.contains("account on this server")) << signIn.body.toStdString();
        EXPECT_TRUE(signIn.body.contains("stay on this server."));
        // And its form is taken as the page's own when the browser names the https origin.
        const QString csrf = QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""))
                                 .match(QString::fromUtf8(signIn.body)).captured(1);
        ASSERT_FALSE(csrf.isEmpty());
        const QByteArray form = "csrf=" + QUrl::toPercentEncoding(csrf) + "&email=ana%40example.com&password=secret-enough&action=create";
        const RawHttp::Answer created = trusted.send("POST", "/cli-auth/confirm", "home.example:" + port,
                                                     "Content-Type: application/x-www-form-urlencoded\r\nOrigin: https://home.example:" + port + "\r\n",
                                                     form);
        EXPECT_EQ(created.status, 200) << created.body.toStdString();
        EXPECT_TRUE(created.body.contains("Allow this computer to sign in?")) << created.body.toStdString();
        EXPECT_EQ(server.stop(), 0);
    }
    {
        // Kept: the same certificate at the next start.
        ServerProcess server(arguments);
        EXPECT_EQ(server.lineAfter(QStringLiteral("[server] certificate SHA-256 ")), first) << server.output.toStdString();
    }
    {
        // Made again only when it is missing.
        ASSERT_TRUE(QFile::remove(certificateFile));
        ServerProcess server(arguments);
        const std::optional<QString> remade = server.lineAfter(QStringLiteral("[server] certificate SHA-256 "));
        ASSERT_TRUE(remade) << server.output.toStdString();
        EXPECT_NE(*remade, first);
        EXPECT_TRUE(QFile::exists(certificateFile));
    }
    {
        // Kept for another address: refused, not replaced behind the apps' backs.
        ServerProcess server({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:") + QString::fromLatin1(port), QStringLiteral("--public-origin"),
                              QStringLiteral("https://localhost:") + QString::fromLatin1(port), QStringLiteral("--data"), dataFolder()});
        EXPECT_EQ(server.finished(), 1);
        EXPECT_TRUE(server.output.contains(QStringLiteral("was made for another address"))) << server.output.toStdString();
    }
}

TEST(ServerProgram, RefusesToListenBeyondLoopbackWithoutTls) {
    ServerProcess server({QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0"), QStringLiteral("--public-origin"),
                          QStringLiteral("http://home.example:8787"), QStringLiteral("--data"), dataFolder()});
    EXPECT_EQ(server.finished(), 2);
    EXPECT_TRUE(server.output.contains(QStringLiteral("TLS only"))) << server.output.toStdString();
    EXPECT_FALSE(server.output.contains(QStringLiteral("serving on")));
}

// "[::]" is every network, as --help says: IPv4 and IPv6 on the one port.
TEST(ServerProgram, ListeningOnEveryNetworkTakesIpv4AndIpv6) {
    const ClaimedPort claimed;
    ASSERT_GT(claimed.number(), 0);
    const QString port = QString::number(claimed.number());
    ServerProcess server({QStringLiteral("--listen"), QStringLiteral("[::]:") + port, QStringLiteral("--public-origin"),
                          QStringLiteral("https://home.example:") + port, QStringLiteral("--data"), dataFolder()});
    const std::optional<QString> fingerprint = server.lineAfter(QStringLiteral("[server] certificate SHA-256 "));
    ASSERT_TRUE(fingerprint) << server.output.toStdString();
    for (const QString address : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        const RawHttp client{quint16(claimed.number()), QSslConfiguration::defaultConfiguration(), QStringLiteral("home.example"),
                             *fingerprint, address};
        const RawHttp::Answer page = client.get("/download", "home.example:" + port.toLatin1());
        EXPECT_EQ(page.status, 200) << address.toStdString() << ": " << page.error.toStdString();
    }
}
