// quarnhold-server: the product server as a program of its own, for a person's several
// computers. The same server the app serves on loopback, with its cloud project's data in
// --data, one public origin, and TLS whenever it listens beyond loopback.
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cstdio>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/keychain/file_secret_store.h"
#include "platform/keychain/secret_store.h"
#include "platform/os/helper_program.h"
#include "platform/os/owner_only.h"
#include "platform/postgres/postgres.h"
#include "server/main/server_certificate.h"
#include "server/main/server_command_line.h"
#include "server/product_server.h"

namespace {

int fail(const QString &text) {
    std::fprintf(stderr, "quarnhold-server: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    // Avatars' portraits are drawn with fonts, which need a GUI application; a server has no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarnhold-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QH_APP_VERSION));
    using qh::server::ServerCommandLine;
    const ServerCommandLine::Outcome parsed = ServerCommandLine::parse(app.arguments(), QCoreApplication::applicationVersion());
    if (!parsed.settings) {
        std::fprintf(parsed.exitCode ? stderr : stdout, "%s\n", qPrintable(parsed.text));
        return parsed.exitCode;
    }
    const ServerCommandLine &settings = *parsed.settings;
    qh::platform::helper_program::sendMessagesTo(nullptr);
    // Debug lines (every idle connection closed) only when asked for, with QT_LOGGING_RULES.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    qh::platform::helper_program::quitOnTerminationSignals();

    const QString data = QDir::cleanPath(settings.dataDirectory.isEmpty()
                                             ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                             : QDir(settings.dataDirectory).absolutePath());
    if (!qh::platform::os::OwnerOnly::makeFolder(data)) return fail(QStringLiteral("cannot make the data folder %1").arg(data));

    // The server's secrets (its sign-in keys and the like) live with the rest of its data, owner-only:
    // a service has no person's keyring, and moving --data moves everything.
    qh::platform::keychain::FileSecretStore secrets(data + QStringLiteral("/keychain/secrets.json"));
    qh::platform::keychain::SecretStore::setCurrent(&secrets);

    qh::server::ProductServer::Options options;
    options.address = settings.address;
    options.port = settings.port;
    options.publicOrigin = settings.publicOrigin;
    options.dataDirectory = data + QStringLiteral("/server");
    // Computers elsewhere reach the device channel on the server's own port.
    options.deviceChannelPort = false;
    if (settings.tls()) {
        QString why;
        options.tls = settings.certificateFile.isEmpty()
                        ? qh::server::ServerCertificate::kept(data + QStringLiteral("/tls"), settings.certificateHost(), why)
                        : qh::server::ServerCertificate::load(settings.certificateFile, settings.keyFile, why);
        if (!options.tls) return fail(why);
    }

    if (!settings.store.isEmpty()) {
        // Said once and plainly, instead of an abort at the first statement: the unit tries again later.
        QString why;
        if (!qh::platform::postgres::libraryAvailable(&why))
            return fail(QStringLiteral("--store needs libpq (Debian's libpq5 package): %1").arg(why));
        bool shared = false;
        bool perStatement = false;
        try {
            qh::platform::postgres::Connection probe(settings.store);
            qh::platform::postgres::Connection other(settings.store);
            shared = qh::platform::postgres::serverSessionsShared(probe, other);
            if (shared) perStatement = qh::platform::postgres::sessionsSharedPerStatement(probe);
        } catch (const qh::platform::postgres::Error &e) {
            // Its own words name the database ("the database cannot be reached: …", "… has too
            // many clients just now: …"): said once, of --store.
            QString said = QString::fromUtf8(e.what());
            const QLatin1String database("the database ");
            if (said.startsWith(database)) said.insert(database.size(), QLatin1String("of --store "));
            else said.prepend(QLatin1String("the database of --store cannot be reached: "));
            return fail(said);
        }
        // Named statements, the statement limit, LISTEN and the job claims' locks all live in the
        // server session: refused in one line rather than failing at random later.
        if (shared)
            return fail(QStringLiteral("--store reaches the database through a pooler in %1 mode, which this server cannot use: "
                                       "pool it per session (PgBouncer's pool_mode = session) or connect directly (docs/server.md)")
                            .arg(perStatement ? QStringLiteral("statement") : QStringLiteral("transaction")));
    }

    qh::platform::cloud::CloudProject::Options cloud;
    cloud.dataDirectory = data + QStringLiteral("/cloud");
    // Chosen before anything opens the database.
    qh::platform::cloud::DocumentStoreChoice::choosePostgres(qh::platform::cloud::DocumentStoreChoice::databaseFolderOf(cloud.dataDirectory),
                                                             settings.store);
    // Links the server's own jobs store open on every computer: the server answers them itself.
    if (!settings.publicOrigin.isEmpty()) cloud.storage.downloadBase = QUrl(settings.publicOrigin);
    int status = 0;
    try {
        options.cloud = &qh::platform::cloud::CloudProject::initializeApp(cloud);
        qh::server::ProductServer server(options);
        if (!server.start()) {
            status = fail(server.errorString());
        } else {
            status = app.exec();
            server.stop();
        }
    } catch (const std::exception &e) {
        // The database went away while the server started, or its store could not be opened.
        status = fail(QString::fromUtf8(e.what()));
    }
    if (qh::platform::cloud::CloudProject::isInitialized()) qh::platform::cloud::CloudProject::shutdown();
    qh::platform::keychain::SecretStore::setCurrent(nullptr);
    return status;
}
