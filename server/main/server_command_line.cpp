/*
 * Turns the program's arguments into settings that have been checked together, or into a text to
 * print with an exit code. Single values are checked first as they are read, then the rules that
 * tie address, origin and certificate to each other. The two small questions about TLS and the
 * certificate's host are answered later from the finished settings, and lean on those rules having
 * held. Nothing here prints, exits or touches the disk, so the caller decides what happens.
 */
#include "server/main/server_command_line.h"

#include <QCommandLineParser>
#include <QUrl>

#include "platform/postgres/postgres.h"

namespace qh::server {

namespace {

// Exit code 2 marks wrong usage, apart from the 1 the program returns when starting fails. Being
// nonzero, it also makes the program print the text to stderr instead of stdout.
ServerCommandLine::Outcome mistake(const QString &text) { return {std::nullopt, QStringLiteral("quarnhold-server: ") + text, 2}; }

// "127.0.0.1:8787", "[::]:8787", "localhost:8787".
bool readListen(const QString &text, QHostAddress &address, quint16 &port) {
    // The last colon is the one before the port: "[::]:8787" splits into "[::]" and 8787. A colon
    // at position 0 means no host was given, so ":8787" is refused. An IPv6 address without
    // brackets is refused as well, since in "::1:8787" the port could be part of the address.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':'))) return false;
    // An empty or non-numeric port fails the conversion. The upper bound must be checked before
    // the cast below, which would wrap 65536 to 0.
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number > 65535) return false;
    // QHostAddress parses addresses and looks up no names, so "localhost" is translated by hand.
    // Any other name gives a null address, which the return value reports as a failure.
    address = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
    // "::" alone would take IPv6 only (Qt sets IPV6_V6ONLY on it): every network is both.
    if (address == QHostAddress(QHostAddress::AnyIPv6)) address = QHostAddress(QHostAddress::Any);
    port = quint16(number);
    return !address.isNull();
}

// scheme://host[:port], a trailing "/" dropped; empty when it is not an http(s) origin.
QString readOrigin(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || !url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return {};
    return url.adjusted(QUrl::RemovePath).toString();
}

} // namespace

// Plain HTTP is left for one case: a loopback address, no certificate given, and an origin that is
// empty or http. An https origin on loopback with no certificate file still means TLS, with the
// certificate the program makes and keeps.
bool ServerCommandLine::tls() const {
    return !certificateFile.isEmpty() || publicOrigin.startsWith(QLatin1String("https://")) || !address.isLoopback();
}

QString ServerCommandLine::certificateHost() const {
    return publicOrigin.isEmpty() ? address.toString() : QUrl(publicOrigin).host();
}

ServerCommandLine::Outcome ServerCommandLine::parse(const QStringList &arguments, const QString &version) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Quarnhold server: one cloud for all of a person's computers, each app pointed at it.\n"
        "Beyond loopback it speaks TLS only, with --cert and --key or a certificate it makes and keeps in --data."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption showVersion(QStringLiteral("version"), QStringLiteral("Shows the version."));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Where to listen (default 127.0.0.1:%1; [::]:%1 for every network, IPv4 and IPv6; "
                                                   "0.0.0.0:%1 for IPv4 alone).")
                                        .arg(DefaultPort),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The server's folder: accounts, documents, files, its certificate "
                                                 "(default ~/.local/share/quarnhold-server)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption origin(QStringLiteral("public-origin"),
                                    QStringLiteral("The one address the apps reach it at, such as https://home.example:%1.").arg(DefaultPort),
                                    QStringLiteral("URL"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("A PEM certificate (its chain after it) to serve."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The certificate's unencrypted PEM private key."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption store(QStringLiteral("store"),
                                   QStringLiteral("Keeps the documents in PostgreSQL, such as postgresql://quarnhold@db.example/quarnhold "
                                                  "(several server processes may share it; default: SQLite in --data)."),
                                   QStringLiteral("URI"));
    parser.addOptions({help, showVersion, listen, data, origin, cert, key, store});
    // parse() is used rather than process(), which would print and exit by itself. An unknown
    // option is reported even beside --help, but help and version come before the checks of
    // values, so they work next to a bad --listen.
    if (!parser.parse(arguments)) return mistake(parser.errorText());
    if (parser.isSet(help)) return {std::nullopt, parser.helpText(), 0};
    if (parser.isSet(showVersion)) return {std::nullopt, QStringLiteral("quarnhold-server %1").arg(version), 0};
    if (!parser.positionalArguments().isEmpty())
        return mistake(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    // Starts from the defaults in the struct, so options that are not given keep them. On a
    // mistake the half-filled settings are dropped with the return.
    ServerCommandLine s;
    if (parser.isSet(listen) && !readListen(parser.value(listen), s.address, s.port))
        return mistake(QStringLiteral("--listen wants HOST:PORT with an IP address, such as 127.0.0.1:%1").arg(DefaultPort));
    s.dataDirectory = parser.value(data);
    if (parser.isSet(store)) {
        s.store = parser.value(store);
        if (!platform::postgres::isConnectionString(s.store))
            return mistake(QStringLiteral("--store wants a postgresql:// URI, such as postgresql://quarnhold@localhost/quarnhold,"
                                          " or libpq's keyword form, such as \"host=db1,db2 dbname=quarnhold target_session_attrs=read-write\""));
    }
    // An empty origin means "none given" from here on, so one that was given but could not be read
    // must stop here instead of passing as absent.
    if (parser.isSet(origin)) {
        s.publicOrigin = readOrigin(parser.value(origin));
        if (s.publicOrigin.isEmpty())
            return mistake(QStringLiteral("--public-origin wants an origin alone, such as https://home.example:%1").arg(DefaultPort));
    }
    s.certificateFile = parser.value(cert);
    s.keyFile = parser.value(key);
    // True when exactly one of the two is empty. An option given with an empty value counts as not
    // given.
    if (s.certificateFile.isEmpty() != s.keyFile.isEmpty()) return mistake(QStringLiteral("--cert and --key go together"));
    const bool httpsOrigin = s.publicOrigin.startsWith(QLatin1String("https://"));
    if (!s.address.isLoopback()) {
        if (s.publicOrigin.isEmpty())
            return mistake(QStringLiteral("listening on %1 lets other computers in: name the address they use with --public-origin https://…")
                               .arg(s.address.toString()));
        if (!httpsOrigin)
            return mistake(QStringLiteral("beyond loopback it speaks TLS only: the public origin must start with https://"));
    }
    // Reached on loopback too, where an http origin is otherwise allowed: a certificate turns TLS
    // on, and apps sent to an http address would not speak it. With no origin the certificate is
    // accepted.
    if (!s.certificateFile.isEmpty() && !s.publicOrigin.isEmpty() && !httpsOrigin)
        return mistake(QStringLiteral("a certificate is served over TLS: the public origin must start with https://"));
    return {std::move(s), QString(), 0};
}

} // namespace qh::server
