/*
 * Feeds argument lists to the server's command line parser and checks the outcome, which carries
 * either settings to run with or a text and an exit code. Accepted lines are judged by address,
 * port, TLS, certificate host, public origin and store. Refused lines must give exit code 2 and a
 * text naming the trouble, while help and version also yield no run but exit with 0.
 */
#include <gtest/gtest.h>

#include "server/main/server_command_line.h"

using qh::server::ServerCommandLine;

namespace {

// Puts the program name in front, since the parser expects it as the first element; the tests then
// list only what an operator would type after it. The version is fixed so that the --version text
// can be compared whole.
ServerCommandLine::Outcome parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("quarnhold-server"));
    return ServerCommandLine::parse(arguments, QStringLiteral("1.2.3"));
}

TEST(ServerCommandLineParse, LoopbackByDefaultAndTlsWhereverItIsNeeded) {
    const ServerCommandLine::Outcome plain = parse({});
    ASSERT_TRUE(plain.settings);
    EXPECT_EQ(plain.settings->address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(plain.settings->port, 8787);
    EXPECT_FALSE(plain.settings->tls());

    struct Case {
        QStringList arguments;
        bool tls;
        QString certificateHost;
    };
    const Case cases[] = {
        {{"--listen", "[::]:9000", "--public-origin", "https://home.example:9000/"}, true, "home.example"},
        {{"--listen", "0.0.0.0:9000", "--public-origin", "https://192.168.1.5:9000"}, true, "192.168.1.5"},
        {{"--listen", "localhost:0", "--public-origin", "https://localhost:4430"}, true, "localhost"},
        {{"--listen", "127.0.0.1:9000", "--cert", "c.pem", "--key", "k.pem"}, true, "127.0.0.1"},
        {{"--public-origin", "http://localhost:8787"}, false, "localhost"},
    };
    for (const Case &c : cases) {
        const ServerCommandLine::Outcome o = parse(c.arguments);
        // An assertion, not an expectation, because the next lines dereference settings.
        ASSERT_TRUE(o.settings) << c.arguments.join(' ').toStdString() << ": " << o.text.toStdString();
        EXPECT_EQ(o.settings->tls(), c.tls) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(o.settings->certificateHost(), c.certificateHost) << c.arguments.join(' ').toStdString();
    }
    // The trailing slash is dropped, so the stored origin has the form without a path.
    EXPECT_EQ(parse({"--public-origin", "https://home.example:9000/"}).settings->publicOrigin, "https://home.example:9000");
    EXPECT_EQ(parse({"--listen", "[::1]:9001"}).settings->port, 9001);
    EXPECT_EQ(parse({}).settings->store, "");
    EXPECT_EQ(parse({"--store", "postgresql://q@db/quarnhold"}).settings->store, "postgresql://q@db/quarnhold");
    // libpq's keyword form, as an operator copies it from PostgreSQL's own documentation.
    EXPECT_EQ(parse({"--store", "host=db1,db2 dbname=quarnhold target_session_attrs=read-write"}).settings->store,
              "host=db1,db2 dbname=quarnhold target_session_attrs=read-write");
}

TEST(ServerCommandLineParse, RefusesWhatItCannotServeSafely) {
    // Arguments, and a fragment the refusal must contain. ::1:8787 is refused because without
    // brackets the port can't be told from the address, while [::1]:9001 is accepted above. Port
    // 70000 is beyond 65535, and a host name other than localhost is no address to listen on. The
    // origin rows fail on a path, a scheme and a user name in turn.
    const std::pair<QStringList, QString> cases[] = {
        {{"--listen", "0.0.0.0:8787"}, "--public-origin https://"},
        {{"--listen", "0.0.0.0:8787", "--public-origin", "http://home.example:8787"}, "TLS only"},
        {{"--listen", "127.0.0.1:8787", "--public-origin", "http://localhost:8787", "--cert", "c", "--key", "k"}, "must start with https://"},
        {{"--cert", "c.pem"}, "go together"},
        {{"--key", "k.pem"}, "go together"},
        {{"--listen", "8787"}, "--listen wants HOST:PORT"},
        {{"--listen", "127.0.0.1:70000"}, "--listen wants HOST:PORT"},
        {{"--listen", "home.example:8787"}, "--listen wants HOST:PORT"},
        {{"--listen", "::1:8787"}, "--listen wants HOST:PORT"},
        {{"--public-origin", "https://home.example/app"}, "an origin alone"},
        {{"--public-origin", "ftp://home.example"}, "an origin alone"},
        {{"--public-origin", "https://me@home.example"}, "an origin alone"},
        {{"--port", "1"}, "Unknown option"},
        {{"stray"}, "unexpected argument stray"},
        {{"--store", "/var/lib/quarnhold.sqlite"}, "--store wants a postgresql:// URI"},
    };
    for (const auto &[arguments, says] : cases) {
        const ServerCommandLine::Outcome o = parse(arguments);
        EXPECT_FALSE(o.settings) << arguments.join(' ').toStdString();
        EXPECT_EQ(o.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(o.text.contains(says)) << arguments.join(' ').toStdString() << ": " << o.text.toStdString();
    }
}

TEST(ServerCommandLineParse, HelpAndVersionAreAnswersNotMistakes) {
    // No settings, yet exit code 0: a caller has to look at the exit code to tell an answer from a
    // mistake.
    const ServerCommandLine::Outcome help = parse({"--help"});
    EXPECT_FALSE(help.settings);
    EXPECT_EQ(help.exitCode, 0);
    for (const char *option : {"--listen", "--data", "--public-origin", "--cert", "--key", "--store", "--version"})
        EXPECT_TRUE(help.text.contains(QLatin1String(option))) << option;
    const ServerCommandLine::Outcome version = parse({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.text, "quarnhold-server 1.2.3");
}

} // namespace
