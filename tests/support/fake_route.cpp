/*
 * Decides whether a request belongs to a route and which scripted answer it gets. The reply
 * methods all end in handle(), which queues one handler for each call, and answer() walks that
 * queue in order. matches() changes nothing in the route, so it can be tried freely; answer()
 * counts a hit and moves on, so it is called once for each request served.
 */
#include "fake_route.h"

namespace qh::test {

FakeRoute::FakeRoute(QByteArray method, QString pattern) : _method(method.toUpper()), _pattern(std::move(pattern)) {}

FakeRoute &FakeRoute::whereQuery(QString key, QString value) {
    _query.append({std::move(key), std::move(value)});
    return *this;
}

FakeRoute &FakeRoute::reply(int status, QByteArray jsonText, platform::net::Headers headers) {
    FakeReply r = FakeReply::json(status, std::move(jsonText));
    for (auto &h : headers) r.header(h.first, h.second);
    return reply(std::move(r));
}

// The handler keeps the reply and returns a copy each time, so one scripted reply can serve many
// requests.
FakeRoute &FakeRoute::reply(FakeReply reply) {
    return handle([reply = std::move(reply)](const RecordedRequest &) { return reply; });
}

FakeRoute &FakeRoute::replyJson(int status, const Json &body) { return reply(FakeReply::jsonValue(status, body)); }

FakeRoute &FakeRoute::retryAfter(int status, QByteArray retryAfter, QByteArray jsonText) {
    return reply(FakeReply::retryAfter(status, std::move(retryAfter), std::move(jsonText)));
}

FakeRoute &FakeRoute::stream(FakeStream stream) { return reply(FakeReply::streamed(std::move(stream))); }

FakeRoute &FakeRoute::never() { return reply(FakeReply::never()); }

FakeRoute &FakeRoute::handle(Handler handler) {
    _answers.push_back(std::move(handler));
    return *this;
}

// Compares the paths piece by piece between slashes. `params` may be null, and is written only on
// a match, so a failed try leaves the caller's map as it was.
bool FakeRoute::matchPath(const QString &pattern, const QString &path, QMap<QString, QString> *params) {
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    QMap<QString, QString> found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        const QString &w = want[i];
        if (w == u"*" && i == want.size() - 1) {
            if (params) *params = found;
            return have.size() >= want.size();
        }
        if (i >= have.size()) return false;
        // "{id}" against "42" stores id = 42. An empty piece does not match, and a bare "{}" is
        // compared as plain text.
        if (w.size() > 2 && w.startsWith(u'{') && w.endsWith(u'}')) {
            if (have[i].isEmpty()) return false;
            found.insert(w.mid(1, w.size() - 2), have[i]);
        } else if (w != have[i]) {
            return false;
        }
    }
    // The loop covers only the pattern's pieces, so a longer path is turned away here.
    if (have.size() != want.size()) return false;
    if (params) *params = found;
    return true;
}

bool FakeRoute::matches(const RecordedRequest &request, QMap<QString, QString> *params) const {
    if (request.method.toUpper() != _method) return false;
    // Each required pair must be present, whatever else the query holds. For a repeated key one
    // equal value is enough.
    for (const auto &[key, value] : _query)
        if (!request.query.allQueryItemValues(key, QUrl::FullyDecoded).contains(value)) return false;
    return matchPath(_pattern, request.path, params);
}

FakeReply FakeRoute::answer(const RecordedRequest &request) {
    ++_hits;
    // Also keeps size() - 1 below from wrapping around on an empty queue.
    if (_answers.empty()) return FakeReply::json(200, QByteArray());
    // The last answer repeats: with two scripted, four requests get the first, the second, the
    // second and the second.
    Handler &handler = _answers[std::min(_next, _answers.size() - 1)];
    if (_next < _answers.size()) ++_next;
    return handler(request);
}

} // namespace qh::test
