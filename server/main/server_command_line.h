#pragma once
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

namespace qh::server {

// What quarnhold-server is told on its command line, checked as a whole: beyond loopback it
// speaks TLS only, at the one https origin it is given.
struct ServerCommandLine {
    static constexpr quint16 DefaultPort = 8787;

    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = DefaultPort;
    QString dataDirectory;
    // Where the documents are kept: a postgresql:// URI, which several server processes may
    // share; empty: SQLite files in the data folder.
    QString store;
    // Empty: the loopback address at its port.
    QString publicOrigin;
    // Both or neither.
    QString certificateFile;
    QString keyFile;

    bool tls() const;
    // The host a certificate made here must name: the public origin's, else the loopback address.
    QString certificateHost() const;

    struct Outcome;
    // `arguments` as the program got them (the first is its name). An empty data folder stays
    // empty: the program fills in its default.
    static Outcome parse(const QStringList &arguments, const QString &version);
};

// Settings, or what to print and the exit status (help, version, a mistake).
struct ServerCommandLine::Outcome {
    std::optional<ServerCommandLine> settings;
    QString text;
    int exitCode = 0;
};

} // namespace qh::server
