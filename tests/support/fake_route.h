#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include "fake_reply.h"
#include "recorded_request.h"

namespace qh::test {

// One scripted route of the fake server: a method and a path pattern ("/api/v1/loops/{id}/run",
// a last segment "*" matches any rest), optionally query items that must be present.
// Answers queue up: each request takes the next one, and the last one repeats.
class FakeRoute {
public:
    using Handler = std::function<FakeReply(const RecordedRequest &)>;

    FakeRoute(QByteArray method, QString pattern);

    FakeRoute &whereQuery(QString key, QString value);

    FakeRoute &reply(int status, QByteArray jsonText = {}, platform::net::Headers headers = {});
    FakeRoute &reply(FakeReply reply);
    FakeRoute &replyJson(int status, const Json &body);
    FakeRoute &retryAfter(int status, QByteArray retryAfter, QByteArray jsonText = {});
    FakeRoute &stream(FakeStream stream);
    FakeRoute &never();
    // The script runs on the test's thread, so it may touch test state freely.
    FakeRoute &handle(Handler handler);

    // Requests this route has answered.
    int hits() const { return _hits; }

    // Whether method and path match (query items too); fills params with the {name} segments.
    bool matches(const RecordedRequest &request, QMap<QString, QString> *params) const;
    // Path-only match, shared with FakeServer::waitForRequest.
    static bool matchPath(const QString &pattern, const QString &path, QMap<QString, QString> *params);
    FakeReply answer(const RecordedRequest &request);

private:
    QByteArray _method;
    QString _pattern;
    QList<std::pair<QString, QString>> _query;
    std::vector<Handler> _answers;
    size_t _next = 0;
    int _hits = 0;
};

} // namespace qh::test
