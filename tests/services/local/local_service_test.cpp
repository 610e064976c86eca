/*
 * Exercises the static helpers of LocalService with plain inputs; no service process is started.
 * JSON text goes through parseJson into endpointFrom, and the endpoint that comes out is turned
 * into addresses and taken apart again with QUrl. The locate test builds up one temporary folder
 * tree step by step, so each expectation there depends on the files written before it.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include "services/local/local_service.h"

using namespace qh;

namespace {

TEST(LocalServiceTexts, KindsAndFailuresReadAsTheyLog) {
    EXPECT_EQ(toString(LocalServiceError::spaceMismatch), "LocalServiceError.spaceMismatch");
    EXPECT_EQ(LocalServiceException(LocalServiceError::busy, "Try again.").toString(), "LocalServiceException(busy): Try again.");
}

TEST(LocalServiceEndpoint, OnlyAnAddressOnThisComputerIsTaken) {
    const struct {
        const char *file;
        const char *host;  // nullptr: refused
    } cases[] = {
        {R"({"port":4100})", "127.0.0.1"},
        {R"({"port":4100,"host":"127.0.0.1"})", "127.0.0.1"},
        {R"({"port":4100,"host":"127.3.2.1"})", "127.3.2.1"},
        {R"({"port":4100,"host":"LocalHost"})", "LocalHost"},
        {R"({"port":4100,"host":"::1"})", "::1"},
        // Anywhere else would receive the service's token.
        {R"({"port":4100,"host":"10.0.0.5"})", nullptr},
        {R"({"port":4100,"host":"service.example"})", nullptr},
        {R"({"port":4100,"host":"localhost.example"})", nullptr},
        {R"({"port":4100,"host":"0.0.0.0"})", nullptr},
        {R"({"port":4100,"host":"127.0.0.1@evil.example"})", nullptr},
        {R"({"port":"4100"})", nullptr},
        {R"({"port":0})", nullptr},
        {R"([4100])", nullptr},
        // The keys nobody reads still have their types.
        {R"({"port":4100,"version":"2.1","protocol":1,"pid":77,"capabilities":["media"]})", "127.0.0.1"},
        {R"({"port":4100,"version":2})", nullptr},
        {R"({"port":4100,"protocol":"1"})", nullptr},
        {R"({"port":4100,"pid":1.5})", nullptr},
        {R"({"port":4100,"capabilities":"media"})", nullptr},
        {R"({"port":4100,"host":4})", nullptr},
    };
    // A refused row ends at the continue, since there is no endpoint to look at. For the others
    // ASSERT_TRUE has to come first: the lines after it dereference the optional.
    for (const auto &c : cases) {
        const auto e = LocalService::endpointFrom(parseJson(QByteArray(c.file)));
        if (!c.host) {
            EXPECT_FALSE(e) << c.file;
            continue;
        }
        ASSERT_TRUE(e) << c.file;
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, 4100);
        EXPECT_TRUE(QUrl(e->baseUrl()).isValid()) << c.file;
    }
    // An IPv6 host must be bracketed in an address; without the brackets its own colons would run
    // into the one before the port.
    EXPECT_EQ(LocalService::endpointFrom(parseJson(R"({"port":4100,"host":"::1"})"))->baseUrl(), "http://[::1]:4100");
}

TEST(LocalServiceEndpoint, TheJobIdIsOneQueryValue) {
    LocalServiceEndpoint e;
    e.port = 4100;
    // The second id holds the characters that could break the address: '&' and '=' would start
    // another item, '#' a fragment, and a bare "%20" would decode to a space.
    for (const QString id : {QStringLiteral("job_1"), QStringLiteral("a&b=c d#e+f%20/g?h")}) {
        const QUrl url = LocalService::eventsUrl(e, id);
        EXPECT_EQ(url.path(), "/events");
        EXPECT_TRUE(url.fragment().isEmpty()) << id.toStdString();
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItems().size(), 1) << url.toEncoded().toStdString();
        EXPECT_EQ(query.queryItemValue("job", QUrl::FullyDecoded), id) << url.toEncoded().toStdString();
        // A server reading the query as a form reads '+' as a space: it travels encoded.
        EXPECT_FALSE(url.query(QUrl::FullyEncoded).contains(u'+')) << url.toEncoded().toStdString();
    }
}

// A program file that may be started.
void program(const QString &path) {
    // QFile creates a file but not its folders, so these are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // The execute permission is what makes the file count: locate passes over a file without it.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(LocalServiceLocate, ANamedProgramThatIsMissingFallsBackToTheAppsFolders) {
    QTemporaryDir root;
    const QString app = root.path() + QStringLiteral("/app/bin");
    const QString name = QStringLiteral("quarnhold-local-service");
    QDir().mkpath(app);
    EXPECT_EQ(LocalService::locate({}, app), QString());

    // The folders are filled from the last choice to the first. Each new file must win over those
    // already there, which shows the order: app folder, then its local_service, then
    // Resources/local_service.
    program(root.path() + QStringLiteral("/app/Resources/local_service/") + name);
    EXPECT_EQ(LocalService::locate(root.path() + QStringLiteral("/nowhere"), app),
              QFileInfo(root.path() + QStringLiteral("/app/Resources/local_service/") + name).absoluteFilePath());
    program(app + QStringLiteral("/local_service/") + name);
    EXPECT_EQ(LocalService::locate({}, app), app + QStringLiteral("/local_service/") + name);
    program(app + u'/' + name);
    EXPECT_EQ(LocalService::locate({}, app), app + u'/' + name);

    const QString named = root.path() + QStringLiteral("/elsewhere/service");
    program(named);
    // A named program that can be run wins although the app's own folder has one too.
    EXPECT_EQ(LocalService::locate(named, app), named);
    // A file that cannot be run is not a program.
    QFile::setPermissions(named, QFile::ReadOwner);
    EXPECT_EQ(LocalService::locate(named, app), app + u'/' + name);
}

} // namespace
