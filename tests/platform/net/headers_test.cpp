/*
 * Checks header lookup and redaction on a plain list, then that each thread gets its own network
 * access manager, which is destroyed after its thread ends.
 */
#include <gtest/gtest.h>

#include <QThread>
#include "platform/net/headers.h"
#include "platform/net/network.h"
#include "run_task.h"

using namespace qh::platform::net;

TEST(Headers, LookupIgnoresCaseAndSecretsAreRedactedInPlace) {
    const Headers headers = {{"Content-Type", "application/json"}, {"authorization", "Bearer abc"},
                             {"X-Quarnhold-Auth", "k"}, {"x-worker-auth", "w"}, {"Set-Cookie", "s=1"},
                             {"X-Api-Key", "key"}, {"X-Refresh-Token", "r"}, {"Accept", "text/event-stream"}};
    EXPECT_EQ(headerValue(headers, "AUTHORIZATION"), "Bearer abc");
    // A missing header gives a null value, which differs from a header that is present but empty.
    EXPECT_TRUE(headerValue(headers, "Missing").isNull());

    const Headers shown = redacted(headers);
    ASSERT_EQ(shown.size(), headers.size());
    // Expected values stand in the order of the input, because redaction keeps every entry and
    // name and replaces only the value.
    const QList<QByteArray> kept = {"application/json", "<redacted>", "<redacted>", "<redacted>",
                                    "<redacted>", "<redacted>", "<redacted>", "text/event-stream"};
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first, headers[i].first);
        EXPECT_EQ(shown[i].second, kept[i]) << headers[i].first.constData();
    }
}

TEST(Network, OneAccessManagerPerThread) {
    QNetworkAccessManager *ui = &Network::manager();
    EXPECT_EQ(ui, &Network::manager());
    EXPECT_EQ(ui->thread(), qApp->thread());

    QPointer<QNetworkAccessManager> worker;
    // The QPointer turns null when the manager is deleted, so the address is saved for the
    // comparison below and never dereferenced.
    const void *workerAddress = nullptr;
    QThread *thread = QThread::create([&] {
        worker = &Network::manager();
        workerAddress = worker.data();
        EXPECT_EQ(&Network::manager(), worker.data());
    });
    thread->start();
    ASSERT_TRUE(thread->wait(10000));
    // The manager may still exist when wait() returns, so this thread's event loop runs until the
    // QPointer clears.
    ASSERT_TRUE(qh::test::waitUntil([&] { return worker.isNull(); })) << "the worker's manager goes with its thread";
    EXPECT_NE(workerAddress, static_cast<const void *>(ui));
    delete thread;
}
