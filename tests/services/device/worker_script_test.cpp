/*
 * Checks how WorkerScript::fetch downloads a signed script, stores it and falls back on the stored
 * copy. A fake server supplies the answers, and a temporary directory holds the script between
 * fetches of one test. A download must carry both a valid signature and the marker line before it
 * replaces the file. When the site gives no usable answer, a stored script that still passes the
 * check is returned, otherwise an error is thrown.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include "fake_server.h"
#include "run_task.h"
#include "services/device/composition/worker_script.h"
#include "test_signing_key.h"

using namespace qh;
using test::runTask;

namespace {

using TestKey = test::TestSigningKey;

class WorkerScriptTest : public ::testing::Test {
protected:
    TestKey key;
    test::FakeServer server;
    QTemporaryDir dir;
    // Members are initialised in the order they are declared, so dir must stand above source, and
    // key above v1, which it signs.
    WorkerScript::Source source{dir.path(), "export-worker.mjs", "export-worker.etag", "/studio/tools/export-worker.mjs",
                            "QUARNHOLD BACKGROUND EXPORT", "export worker download was not the script",
                            "export worker unavailable (HTTP %1)"};
    const QByteArray v1 = key.signedScript("// QUARNHOLD BACKGROUND EXPORT\nconsole.log('v1')\n");

    QString fetch() { return runTask(WorkerScript::fetch(source, server.baseUrl().toString(), key.publicKey())); }
    // Gives the error text, or an empty string when the fetch succeeded. Other exception types
    // pass through to the test.
    QString failure() {
        try {
            fetch();
        } catch (const WorkerScriptError &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // A missing file also reads as empty.
    QByteArray stored() const {
        QFile f(dir.filePath("export-worker.mjs"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(WorkerScriptTest, OnlyASignedScriptWithTheMarkerIsStoredAndKept) {
    EXPECT_FALSE(WorkerScript::authentic(v1, TestKey().publicKey())) << "another key";
    QByteArray tampered = v1;
    tampered.replace("v1", "v2");
    EXPECT_FALSE(WorkerScript::authentic(tampered, key.publicKey()));
    EXPECT_FALSE(WorkerScript::authentic(v1, QByteArray())) << "no configured key runs nothing";

    server.on("GET", "/studio/tools/export-worker.mjs").reply(501, R"({"detail":"not served here"})");
    EXPECT_EQ(failure(), "export worker unavailable (HTTP 501)");
    // This script is properly signed but lacks the marker, so a signature alone is not enough.
    server.on("GET", "/studio/tools/export-worker.mjs").reply(200, key.signedScript("console.log('no marker')\n"));
    EXPECT_EQ(failure(), "export worker download was not the script");
    server.on("GET", "/studio/tools/export-worker.mjs").reply(200, tampered);
    EXPECT_EQ(failure(), "export worker download was not the script");

    server.on("GET", "/studio/tools/export-worker.mjs").reply(test::FakeReply::text(200, v1, "text/javascript").header("ETag", "\"e1\""));
    EXPECT_EQ(fetch(), dir.filePath("export-worker.mjs"));
    EXPECT_EQ(stored(), v1);

    // A later bad answer, an error status or a 304 keeps the stored script; the tag is sent.
    for (int status : {200, 503, 304}) {
        // Only the 200 answer has a body, the altered script. The other two are sent empty.
        server.on("GET", "/studio/tools/export-worker.mjs").reply(status, status == 200 ? tampered : QByteArray());
        EXPECT_EQ(fetch(), dir.filePath("export-worker.mjs")) << status;
        EXPECT_EQ(stored(), v1) << status;
    }
    // The last request is the 304 round, so the tag outlived the refused download and the 503
    // before it.
    EXPECT_EQ(server.requests().last().header("if-none-match"), "\"e1\"");
}

TEST_F(WorkerScriptTest, AStoredScriptThatNoLongerChecksOutIsNotFallenBackOn) {
    QFile f(dir.filePath("export-worker.mjs"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The marker is there but no signature, so the file is passed over and the server's error
    // comes out.
    f.write("// QUARNHOLD BACKGROUND EXPORT\nconsole.log('edited by hand')\n");
    f.close();
    server.on("GET", "/studio/tools/export-worker.mjs").reply(501, "{}");
    EXPECT_EQ(failure(), "export worker unavailable (HTTP 501)");
}

TEST_F(WorkerScriptTest, AnUnreachableSiteKeepsTheStoredScriptButAFailedHandshakeIsPassedOn) {
    server.on("GET", "/studio/tools/export-worker.mjs").reply(200, v1);
    // A valid script has to be stored first. Only then do the next checks show that a failed
    // handshake throws even with a copy at hand, while a refused connection returns that copy.
    ASSERT_EQ(fetch(), dir.filePath("export-worker.mjs"));
    // The fake speaks plain HTTP: asked over TLS its answer fails the handshake.
    QUrl tls = server.baseUrl();
    tls.setScheme("https");
    EXPECT_THROW(runTask(WorkerScript::fetch(source, tls.toString(), key.publicKey())), WorkerScriptError);
    // Nothing listens on port 9 here.
    EXPECT_EQ(runTask(WorkerScript::fetch(source, "http://127.0.0.1:9", key.publicKey())), dir.filePath("export-worker.mjs"));
    EXPECT_EQ(stored(), v1);
}

} // namespace
