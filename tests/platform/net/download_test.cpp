/*
 * Downloads from a fake server into a folder under the temporary home and checks both what the
 * call returns and what is left on disk. A success puts the bytes in the file and leaves the
 * response body empty, while an error status does the reverse. Timeouts and broken bodies must
 * leave neither the target file nor a temporary one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include "fake_server.h"
#include "platform/net/download.h"
#include "platform/time/clock.h"
#include "pending_call.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh::platform;
using namespace qh::platform::net;
using namespace std::chrono_literals;
using qh::test::FakeReply;
using qh::test::FakeServer;
using qh::test::FakeStream;
using qh::test::runTask;

namespace {
// The values repeat only every 251 bytes (0, 31, ... 248, 28, ...). As 4096 is 16 * 251 + 80, each
// 4096-byte chunk starts 80 places further on in the cycle, so a lost or swapped chunk changes the
// content.
QByteArray pattern(int size) {
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) out[i] = char(i * 31 % 251);
    return out;
}
QString folder() { return qh::test::TempHome::current()->path() + "/downloads/sub"; }

} // namespace

TEST(Download, StreamsTheBodyIntoTheFileWithProgress) {
    FakeServer server;
    const QByteArray body = pattern(300'000);
    server.on("GET", "/file.bin").stream(FakeStream().contentType("application/octet-stream").chunkSize(4096).raw(body));
    std::vector<qint64> progress;
    DownloadOptions options;
    // Reads may merge several chunks, so the number of calls is not fixed; the test asks only that
    // the counts never fall and end at 300,000.
    options.progress = [&](qint64 received, qint64) { progress.push_back(received); };
    const QString path = folder() + "/file.bin";
    const Response r = runTask(download(Request::of("GET", server.url("/file.bin")), path, options));
    ASSERT_TRUE(r.isSuccess()) << r.errorString.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_TRUE(r.body.isEmpty());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), body.size());
}

TEST(Download, ErrorStatusLeavesNoFileAndKeepsTheBody) {
    FakeServer server;
    server.on("GET", "/gone").reply(410, R"({"detail":"expired"})");
    const QString path = folder() + "/gone.bin";
    const Response r = runTask(download(Request::of("GET", server.url("/gone")), path));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 410);
    // The error body is kept in memory so that the caller can read the server's reason.
    EXPECT_EQ(r.body, R"({"detail":"expired"})");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Download, TimeLimitsRunOnTheClockAndNothingPartialStays) {
    ScopedManualClock clock;
    FakeServer server;
    server.on("GET", "/stalls").stream(FakeStream().contentType("application/octet-stream").raw(pattern(1000)).hold());
    server.on("GET", "/silent").never();
    DownloadOptions options;
    // The two limits differ so that the moment of the timeout tells which one fired. "/silent" has
    // its request delivered but sends no head, and still ends at the 10 s connect limit; "/stalls"
    // has begun its body, so the 20 s receive limit applies.
    options.connectTimeout = 10s;
    options.receiveTimeout = 20s;

    struct Case {
        const char *path;
        std::chrono::seconds quietUntilTimeout;
    };
    for (const Case &c : {Case{"/stalls", 20s}, Case{"/silent", 10s}}) {
        const QString file = folder() + c.path;
        // The options outlive each round and keep the last callback, so the counter is shared with
        // the lambda instead of being captured by reference.
        auto received = std::make_shared<qint64>(0);
        options.progress = [received](qint64 n, qint64) { *received = n; };
        qh::test::PendingCall call(download(Request::of("GET", server.url(c.path)), file, options));
        ASSERT_TRUE(server.waitForRequest("GET", c.path));
        // Comparing the bare char pointers would compare addresses. All 1000 bytes must be in
        // before the clock moves, since the 20 s of quiet are counted from the last of them.
        if (QByteArray(c.path) == "/stalls") {
            ASSERT_TRUE(qh::test::waitUntil([&] { return *received == 1000; }));
        }
        clock->advance(c.quietUntilTimeout - 1s);
        qh::test::drainEvents();
        EXPECT_FALSE(call.done()) << c.path;
        clock->advance(1s);
        ASSERT_TRUE(qh::test::waitUntil([&] { return call.done(); })) << c.path;
        EXPECT_EQ(call.result().error, ErrorKind::Timeout) << c.path;
        EXPECT_FALSE(QFile::exists(file)) << c.path;
    }
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList()) << "no temporary file left";
}

// A body cut off before its end never becomes the file, however the reader reported it.
TEST(Download, ACutOffBodyLeavesNoFile) {
    FakeServer server;
    server.on("GET", "/cut").stream(FakeStream().contentType("application/octet-stream").raw(pattern(20'000)).cut());
    const QString file = folder() + "/cut";
    const Response r = runTask(download(Request::of("GET", server.url("/cut")), file));
    EXPECT_FALSE(r.isSuccess());
    EXPECT_FALSE(QFile::exists(file));
    // The whole folder is listed because a temporary file may have another name. A folder that
    // does not exist also lists as empty.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList()) << "no temporary file left";
}
