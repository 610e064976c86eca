/*
 * Sends the agent's HTTP calls to the app server and the website as the signed-in person, and
 * turns what comes back into one JSON answer or a worded failure. A public call builds its body
 * and address, send() copies these with the shared cancellation token into a WebCall, and
 * sendWebCall() fetches the sign-in token and makes the request. Most calls then pass the outcome
 * to climb(), which picks the failure from that endpoint's AnswerLadder or hands back the reply
 * object. The rest read the outcome themselves and report failure as an empty value or a kind.
 */
#include "services/agent/tools/web_client.h"

#include <QUrlQuery>
#include <utility>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/cancellation_token.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "services/agent/runs/server_call_context.h"
#include "services/agent/tools/website_tool_result.h"
#include "services/device/channel/device_presence.h"

namespace qh {

using platform::net::ErrorKind;
using platform::net::Response;

namespace {

const QString kSignedOut = QStringLiteral("You are signed out.");
const QString kUnexpectedShape = QStringLiteral("Unexpected response shape.");
// Stands in when a tool reports failure without giving an error text.
const QString kToolDidNotRun = QStringLiteral("The tool did not run.");
// The sign-in texts here and for continuing serve two cases: nobody is signed in before sending,
// or the server refuses with 401 or 403.
const QString kAnswerSignIn = QStringLiteral("Sign in again to send this decision.");
const QString kAnswerFailed = QStringLiteral("Your answer didn't send. Try again.");
const QString kAnswerUnreachable = QStringLiteral("The agent could not continue yet. Try again.");
const QString kContinueSignIn = QStringLiteral("Sign in again to continue this task.");
const QString kContinueFailed = QStringLiteral("Could not continue this task. Try again.");
const QString kContinueUnreachable = QStringLiteral("Could not continue this task. Check your connection and try again.");

// Carries no "retry" key; the loop calls build their own object where they need one.
Json webFailure(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }

// One path segment that no text can turn into more (slashes, a query or a fragment). The dot
// segments are refused: URL handling decodes and resolves them whatever their encoding.
std::optional<QString> pathSegment(const QString &text) {
    // A dot is an unreserved character, so percent-encoding leaves "." and ".." as they are; that
    // is why they need this test. An empty text would leave an empty segment in the path. Anything
    // else is encoded, as "a/b" to "a%2Fb".
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A query value whose "+" stays a plus for servers that read "+" as a space.
QString queryValue(QString text) { return text.replace(u'+', QStringLiteral("%2B")); }

QString statusText(int status) { return QString::number(status); }

// Everything one request needs, copied so that a call never reaches back into its client
// after a wait: the owner may dispose and drop the client while the call is in flight.
struct WebCall {
    QByteArray method;
    QUrl url;
    // Without a value, the request goes out with an empty body.
    std::optional<Json> body;
    std::chrono::seconds timeout{0};
    bool actor = false;
    bool contentType = false;
    // Shared with the client, so the token outlives it and a cancel in dispose() still reaches a
    // request in flight.
    std::shared_ptr<platform::CancellationToken> closed;
};

// What came of sending: nobody signed in (nothing sent), or the response (transport failures
// in its error).
struct WebOutcome {
    // Test this first: when it is set, `response` was never filled in and says nothing.
    bool signedOut = false;
    Response response;

    // About the transport; whether the status is 200 is a separate test that callers make
    // themselves.
    bool failed() const { return !response.ok(); }
    bool timedOut() const { return response.error == ErrorKind::Timeout; }
    // The response's own text is preferred; without one, the name of the error kind is used, so a
    // message does not end in nothing.
    QString errorText() const {
        return response.errorString.isEmpty() ? platform::net::toString(response.error) : response.errorString;
    }
};

// A missing auth object counts as signed out. Callers use this to answer before they build or
// check anything else; sendWebCall() tests again for itself.
bool signedIn() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    return auth && auth->currentUser();
}

// The call is taken by value, so it lives in the coroutine's own frame and stays valid across both
// waits.
QCoro::Task<WebOutcome> sendWebCall(WebCall call) {
    WebOutcome outcome;
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        outcome.signedOut = true;
        co_return outcome;
    }
    QString token;
    try {
        token = co_await auth->getIdToken(false);
    } catch (const std::exception &e) {
        // A token that cannot be fetched is reported like a transport failure, so climb() words it
        // as unreachable. The kind is Other, which means the time-out wording is not used even if
        // the fetch itself ran out of time.
        outcome.response.error = ErrorKind::Other;
        outcome.response.errorString = QString::fromUtf8(e.what());
        co_return outcome;
    }
    platform::net::Headers headers;
    if (call.contentType) headers.append(platform::net::Header("Content-Type", "application/json"));
    headers.append(platform::net::Header("Authorization", "Bearer " + token.toUtf8()));
    if (call.actor) headers.append(platform::net::Header(WebClient::ActorHeader, "agent"));
    // Method, address and headers are moved out of `call` here; the timeout and the token below
    // are separate members and still intact.
    platform::net::Request request = platform::net::Request::of(std::move(call.method), std::move(call.url),
                                                                std::move(headers),
                                                                call.body ? dumpJson(*call.body) : QByteArray());
    request.timeout = call.timeout;
    request.cancel = call.closed;
    outcome.response = co_await platform::net::request(std::move(request));
    co_return outcome;
}

// The decoded reply, or why it could not be read.
struct Decoded {
    Json value;
    bool readable = false;
};
Decoded decode(const QByteArray &body) {
    Decoded d;
    d.value = parseJson(body);
    // A bare null or a list is valid JSON and counts as readable; that it is no object is a later
    // rung in climb().
    d.readable = !d.value.is_discarded();
    return d;
}

using ErrorWords = std::function<Json(const QString &error)>;

// A failure whose text is the transport error after a fixed opening.
ErrorWords failureAfter(QString opening) {
    // The opening is moved into the closure, which owns it and may outlive this call.
    return [opening = std::move(opening)](const QString &error) { return webFailure(opening + error); };
}

// How one endpoint words each way its call can fail, in the order they are tried: nobody
// signed in, a time-out (as unreachable unless worded), no answer, a status other than 200,
// a reply that is not JSON, a reply that is not an object.
struct AnswerLadder {
    Json signedOut = webFailure(kSignedOut);
    // Must be set by each ladder, like `refused`: climb() calls both without a test, and an empty
    // std::function throws when called.
    ErrorWords unreachable;
    // May stay empty: climb() tests it and falls through to `unreachable`.
    ErrorWords timedOut = {};
    std::function<Json(const Response &)> refused;
    Json notJson;
    Json notObject = webFailure(kUnexpectedShape);
};

// The reply object of a call that came through, or the endpoint's failure when it did not.
struct Answer {
    // Look at this first; `failure` has meaning only when it is empty.
    std::optional<Json> object;
    Json failure;
};

// The order matters: each rung relies on the ones before it having been ruled out. A body of
// <html> ends at notJson, and [1] parses but ends at notObject.
Answer climb(const WebOutcome &o, const AnswerLadder &ladder) {
    if (o.signedOut) return {std::nullopt, ladder.signedOut};
    if (o.timedOut() && ladder.timedOut) return {std::nullopt, ladder.timedOut(o.errorText())};
    if (o.failed()) return {std::nullopt, ladder.unreachable(o.errorText())};
    // Exactly 200 counts as success, so a 201 or 204 is worded as a refusal too.
    if (o.response.status != 200) return {std::nullopt, ladder.refused(o.response)};
    const Decoded reply = decode(o.response.body);
    if (!reply.readable) return {std::nullopt, ladder.notJson};
    if (!reply.value.is_object()) return {std::nullopt, ladder.notObject};
    return {reply.value, Json()};
}

// The wording most server endpoints share: "Could not reach Quarnhold" for a failure to
// get an answer, `refusal (status): body` for a refusal.
AnswerLadder quarnholdLadder(const QString &refusal) {
    // Fields not named here keep their defaults: the signed-out text, no wording for time-outs,
    // and the text for an unexpected shape. With the refusal "Could not search your history", a
    // 503 with body "busy" reads "Could not search your history (503): busy".
    return {.unreachable = failureAfter(QStringLiteral("Could not reach Quarnhold: ")),
            .refused = [refusal](const Response &r) {
                return webFailure(refusal + " (" + statusText(r.status) + "): " + WebClient::quotedBody(r.body));
            },
            .notJson = webFailure(QStringLiteral("Could not reach Quarnhold: The reply is not JSON."))};
}

// Works on its own copy and sets the key over any value the reply had.
Json withSuccess(Json object) {
    object["success"] = true;
    return object;
}

// The detail a loop call may show: a text of the reply object, not blank, at most the limit.
std::optional<QString> usableDetail(const QByteArray &body) {
    const Json reply = parseJson(body);
    if (!reply.is_object()) return std::nullopt;
    // A detail over the limit is dropped, not cut as quotedBody() does, and the caller's fixed
    // text is used. The length is taken before trimming, so surrounding blanks count.
    const auto detail = json::optString(reply, "detail");
    if (!detail || detail->trimmed().isEmpty() || detail->size() > WebClient::DetailLimit) return std::nullopt;
    return detail;
}

// True for 429, 500 and 503; false for 400, 404 or 409, where the same request would be refused
// again.
bool retryHelps(int status) { return status == 429 || status >= 500; }

// The wording of the person's own reads: the bare transport error, `refusal (status).`
AnswerLadder statusOnlyLadder(const QString &refusal) {
    // Leaves the reply body out of the refusal, unlike quarnholdLadder(): a 500 on the journal
    // reads "Could not read the journal (500)."
    return {.unreachable = [](const QString &error) { return webFailure(error); },
            .refused = [refusal](const Response &r) { return webFailure(refusal + " (" + statusText(r.status) + ")."); },
            .notJson = webFailure(QStringLiteral("The reply is not JSON."))};
}

// The loop calls: a refusal says whether trying again may help, and the server's short
// detail stands in for the failed text (a refused sign-in excepted).
AnswerLadder loopCallLadder(const QString &signIn, const QString &failed, const Json &unreachable, bool trimDetail) {
    // `unreachable` is a finished object, so the transport error text is dropped. It also answers
    // for a reply that is not JSON, which therefore looks like no answer at all. The signed-out
    // failure has no "retry" key.
    return {.signedOut = webFailure(signIn),
            .unreachable = [unreachable](const QString &) { return unreachable; },
            .refused =
                [signIn, failed, trimDetail](const Response &r) {
                    QString error = failed;
                    // The sign-in text wins over any detail the server sent. For a 409 with detail
                    // " Already done " and trimDetail set, the error is "Already done" and retry
                    // is false.
                    if (r.status == 401 || r.status == 403) error = signIn;
                    else if (const auto detail = usableDetail(r.body)) error = trimDetail ? detail->trimmed() : *detail;
                    return Json{{"success", false}, {"retry", retryHelps(r.status)}, {"error", toStd(error)}};
                },
            .notJson = unreachable,
            .notObject = Json{{"success", false}, {"retry", true}, {"error", toStd(failed)}}};
}

// Handed out by reference so that the test setter can replace it; created on first use, and empty
// until set.
std::function<QString()> &deviceReader() {
    static std::function<QString()> reader;
    return reader;
}

} // namespace

// Defined here because WebOutcome lives in this unnamed namespace; the class itself needs just the
// name.
struct WebClient::Sent {
    WebOutcome outcome;
};

// An empty base falls back to the configured origin. Trailing slashes are cut because the paths
// begin with one: "host//" plus "/api" becomes "host/api".
WebClient::WebClient(bool actAsAgent, QString serverBase, QString webBase)
    : _actAsAgent(actAsAgent),
      _serverBase(serverBase.isEmpty() ? EnvConfig::serverOrigin() : std::move(serverBase)),
      _webBase(webBase.isEmpty() ? EnvConfig::websiteOrigin() : std::move(webBase)),
      _closed(platform::CancellationToken::create()) {
    while (_serverBase.endsWith(u'/')) _serverBase.chop(1);
    while (_webBase.endsWith(u'/')) _webBase.chop(1);
}

// Cancels nothing itself; that is the work of dispose(). A request still in flight holds its own
// reference to the token.
WebClient::~WebClient() = default;

// One token serves the requests of this client, so a single cancel reaches those in flight.
// Exceptions are swallowed, so the owner can call this during teardown without handling any.
void WebClient::dispose() {
    _disposed = true;
    try {
        _closed->cancel();
    } catch (...) {
    }
}

// Plain joining: the path must begin with a slash and have its variable parts encoded already.
QUrl WebClient::serverUrl(const QString &path) const { return QUrl(_serverBase + path); }
QUrl WebClient::webUrl(const QString &path) const { return QUrl(_webBase + path); }

QCoro::Task<WebClient::Sent> WebClient::send(QByteArray method, QUrl url, std::optional<Json> body,
                                             std::chrono::seconds timeout, bool actorHeader, bool contentType) {
    // Members are read here, before the wait; after it only the local `sent` is touched.
    WebCall call{std::move(method), std::move(url), std::move(body), timeout, actorHeader, contentType, _closed};
    Sent sent;
    sent.outcome = co_await sendWebCall(std::move(call));
    co_return sent;
}

// Cuts after decoding, so the limit counts QString units and not bytes, and no UTF-8 sequence is
// split by the cut.
QString WebClient::quotedBody(const QByteArray &body) {
    const QString text = QString::fromUtf8(body);
    return text.size() <= BodyQuoteLimit ? text : text.left(BodyQuoteLimit);
}

// ---- server tools

Json WebClient::unwrapServerToolEnvelope(const Json &envelope) {
    const Json *result = json::member(envelope, "result");
    const bool resultIsObject = result && result->is_object();
    // A failure on the outer level wins over whatever the result says. Other fields of the result
    // are kept: {"success": false, "error": "busy", "result": {"id": 4}} becomes {"id": 4,
    // "success": false, "error": "busy"}. The result's own error goes before the envelope's, and
    // the fixed text comes last.
    if (json::isFalse(envelope, "success")) {
        Json out = resultIsObject ? *result : Json::object();
        out["success"] = false;
        const Json *error = resultIsObject ? json::present(*result, "error") : nullptr;
        if (!error) error = json::present(envelope, "error");
        out["error"] = error ? *error : Json(toStd(kToolDidNotRun));
        return out;
    }
    if (resultIsObject) {
        const Json &inner = *result;
        // Without "success", or with it but neither "data" nor "error", the result is the tool's
        // own answer and not a second envelope, so it is returned whole.
        if (!inner.contains("success")) return inner;
        if (!inner.contains("data") && !inner.contains("error")) return inner;
        const Json *data = json::member(inner, "data");
        // A second envelope that failed: its error is used, then the detail inside its data, then
        // the fixed text. Its other fields are dropped.
        if (json::isFalse(inner, "success")) {
            const Json *error = json::present(inner, "error");
            if (!error && data && data->is_object()) error = json::present(*data, "detail");
            return Json{{"success", false}, {"error", error ? *error : Json(toStd(kToolDidNotRun))}};
        }
        // {"success": true, "data": {"n": 1}} comes out as {"n": 1}. When the data is a list or a
        // plain value, the inner envelope is returned so that the caller still gets an object.
        return data && data->is_object() ? *data : inner;
    }
    // No result object at all: the envelope's data object is the answer, or else the envelope
    // itself.
    const Json *data = json::member(envelope, "data");
    return data && data->is_object() ? *data : envelope;
}

QCoro::Task<Json> WebClient::runServerTool(QString tool, Json arguments, ServerToolOptions options, RunContext zone) {
    Json body = Json::object();
    // Must come first, as it replaces the whole body; the keys set below then win over the same
    // keys from the run's context.
    if (const auto call = ServerCallContext::current(zone)) body = call->fields(QStringLiteral("turn_run"));
    // Null arguments go out as an empty object, so the key always holds something the server can
    // read.
    body["arguments"] = arguments.is_null() ? Json::object() : std::move(arguments);
    if (!options.avatarId.isEmpty()) body["avatar_id"] = toStd(options.avatarId);
    if (!options.device.isEmpty()) body["device"] = toStd(options.device);
    // Metadata is added for a conversation or for device steps; `drawsCards` travels along with
    // one of those and does not create it alone.
    if (!options.conversationId.isEmpty() || options.runsDeviceSteps) {
        Json metadata = Json::object();
        if (!options.conversationId.isEmpty()) metadata["conversation_id"] = toStd(options.conversationId);
        if (options.drawsCards) metadata["draws_cards"] = true;
        if (options.runsDeviceSteps) metadata["runs_device_steps"] = true;
        body["metadata"] = std::move(metadata);
    }
    // Checked before sending, so a name that cannot be a path segment costs no request. The
    // messages use the name as given, not the encoded form.
    const auto segment = pathSegment(tool);
    if (!segment) co_return webFailure("There is no tool called \"" + tool + "\".");
    const QUrl url = serverUrl("/api/agent/tools/" + *segment + "/execute");
    const Sent sent = co_await send("POST", url, std::move(body), ServerToolTimeout, _actAsAgent, true);
    const Answer answer = climb(sent.outcome, quarnholdLadder("Quarnhold could not run " + tool));
    if (!answer.object) co_return answer.failure;
    co_return unwrapServerToolEnvelope(*answer.object);
}

QCoro::Task<Json> WebClient::runWebsiteTool(QString tool, Json arguments, WebsiteToolOptions options, RunContext zone) {
    Json body = Json::object();
    if (const auto call = ServerCallContext::current(zone)) body = call->fields(QStringLiteral("parent_activity_id"));
    // Extras may replace keys from the run's context, but the arguments, conversation and model
    // set below replace extras of the same name.
    if (options.extra.is_object())
        for (auto it = options.extra.begin(); it != options.extra.end(); ++it) body[it.key()] = it.value();
    body["arguments"] = arguments.is_null() ? Json::object() : std::move(arguments);
    if (!options.conversationId.isEmpty()) body["conversationId"] = toStd(options.conversationId);
    if (!options.agentModel.isEmpty()) body["agentModel"] = toStd(options.agentModel);
    // inspect_media has a time limit of its own; every other tool shares one.
    const auto timeout = tool == QLatin1String("inspect_media") ? InspectMediaTimeout : WebsiteToolTimeout;
    const auto segment = pathSegment(tool);
    if (!segment) co_return webFailure("There is no tool called \"" + tool + "\".");
    const QUrl url = webUrl("/api/agent/server-tools/" + *segment + "/execute");
    const Sent sent = co_await send("POST", url, std::move(body), timeout, _actAsAgent, true);
    AnswerLadder ladder = quarnholdLadder("Quarnhold could not run " + tool);
    // The "timed_out" flag lets a caller tell a late answer from a call that never got through,
    // without reading the text.
    ladder.timedOut = [tool](const QString &error) {
        return Json{{"success", false},
                    {"timed_out", true},
                    {"error", toStd("Quarnhold did not answer " + tool + " in time: " + error)}};
    };
    // The shared wording is moved into the closure before the new function is assigned, so
    // `otherwise` still holds the old one. A 404 gets its own text; a 500 goes through the shared
    // wording.
    ladder.refused = [tool, otherwise = std::move(ladder.refused)](const Response &r) {
        if (r.status != 404) return otherwise(r);
        return webFailure("Quarnhold does not offer \"" + tool +
                          "\" to this app. Do not retry — tell the user the editor bridge needs updating.");
    };
    const Answer answer = climb(sent.outcome, ladder);
    if (!answer.object) co_return answer.failure;
    co_return websiteToolResult(*answer.object);
}

QCoro::Task<Json> WebClient::runAppServerWebsiteTool(Json arguments, QString conversationId, QString activityId,
                                                     RunContext zone) {
    Json body = Json::object();
    if (const auto call = ServerCallContext::current(zone)) body = call->fields(QStringLiteral("activity_id"));
    body["arguments"] = arguments.is_null() ? Json::object() : std::move(arguments);
    // The context may already have filled in this key; an id passed by the caller takes its place.
    if (!activityId.isEmpty()) body["activity_id"] = toStd(activityId);
    if (!conversationId.isEmpty()) body["conversation_id"] = toStd(conversationId);
    const QUrl url = serverUrl(QStringLiteral("/api/agent/website-tools/publish/execute"));
    const Sent sent = co_await send("POST", url, std::move(body), PublishTimeout, _actAsAgent, true);
    AnswerLadder ladder = quarnholdLadder(QStringLiteral("Quarnhold could not run publish"));
    // A time-out does not tell whether publishing happened, so the text warns against simply
    // trying again, which could publish twice.
    ladder.timedOut = [](const QString &error) {
        return Json{{"success", false},
                    {"timed_out", true},
                    {"error", toStd("Quarnhold did not answer publish in time (" + error +
                                    "). It may still have gone through: check the Activity card before trying again.")}};
    };
    ladder.refused = [](const Response &r) {
        if (r.status == 404)
            return webFailure(QStringLiteral("Quarnhold does not offer \"publish\" to this app yet. Do not retry — tell "
                                             "the user publishing from the desktop needs a server update."));
        // The raw body is the fallback; a "detail" in a JSON reply replaces it. Either is cut to
        // the quote limit.
        QString text = QString::fromUtf8(r.body);
        const Json reply = parseJson(r.body);
        if (const Json *detail = reply.is_object() ? json::present(reply, "detail") : nullptr) text = json::text(detail);
        return webFailure("Quarnhold could not run publish (" + statusText(r.status) + "): " +
                          (text.size() > BodyQuoteLimit ? text.left(BodyQuoteLimit) : text));
    };
    const Answer answer = climb(sent.outcome, ladder);
    if (!answer.object) co_return answer.failure;
    // Returned as received, without the unwrapping that runServerTool() does.
    co_return *answer.object;
}

QCoro::Task<WebClient::ServedToolList> WebClient::servedTools() {
    const Sent sent = co_await send("GET", serverUrl(QStringLiteral("/api/agent/tools")), std::nullopt, ServedToolsTimeout,
                                    false, false);
    // The kind a new list starts with is what a signed-out, failed or unreadable call returns;
    // only the two cases below change it.
    ServedToolList out;
    if (sent.outcome.signedOut) co_return out;
    const Response &r = sent.outcome.response;
    // A 404 means that the server has no such list, which callers can tell apart from a list that
    // could not be read.
    if (r.status == 404) {
        out.kind = ServedToolList::Kind::NotPublished;
        co_return out;
    }
    if (sent.outcome.failed() || r.status != 200) co_return out;
    const Json reply = parseJson(r.body);
    const Json *tools = reply.is_object() ? json::array(json::member(reply, "tools")) : nullptr;
    if (!tools) co_return out;
    // Entries that are not strings are skipped. An empty array still counts as Listed, with no
    // names.
    for (const Json &name : *tools)
        if (name.is_string()) out.names << json::string(&name);
    out.kind = ServedToolList::Kind::Listed;
    co_return out;
}

// ---- web, journal, recall, sessions

QCoro::Task<Json> WebClient::search(QString query, int limit) {
    // Search and fetch go to the same address; "op" tells the server which is meant.
    return postWeb(Json{{"op", "search"}, {"query", toStd(query)}, {"limit", limit}});
}

QCoro::Task<Json> WebClient::fetch(QString url) { return postWeb(Json{{"op", "fetch"}, {"url", toStd(url)}}); }

QCoro::Task<Json> WebClient::postWeb(Json body) {
    const Sent sent = co_await send("POST", serverUrl(QStringLiteral("/api/agent/web")), std::move(body), WebTimeout,
                                    _actAsAgent, true);
    const Answer answer = climb(
        sent.outcome,
        {.unreachable = failureAfter(QStringLiteral("Could not reach the web: ")),
         .refused = [](const Response &r) {
             return webFailure("The web request failed (" + statusText(r.status) + "): " + quotedBody(r.body));
         },
         .notJson = webFailure(QStringLiteral("Could not reach the web: The reply is not JSON."))});
    if (!answer.object) co_return answer.failure;
    co_return *answer.object;
}

QCoro::Task<Json> WebClient::journal(int days, int limit, QString query) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    q.addQueryItem(QStringLiteral("days"), QString::number(days));
    // A blank query is left out. "c++" is sent as "c%2B%2B", so the server does not read it as "c"
    // and two spaces.
    if (!query.trimmed().isEmpty()) q.addQueryItem(QStringLiteral("query"), queryValue(query.trimmed()));
    QUrl url = serverUrl(QStringLiteral("/api/agent/journal"));
    url.setQuery(q);
    const Sent sent = co_await send("GET", url, std::nullopt, JournalTimeout, _actAsAgent, false);
    const Answer answer = climb(sent.outcome, statusOnlyLadder(QStringLiteral("Could not read the journal")));
    if (!answer.object) co_return answer.failure;
    co_return withSuccess(*answer.object);
}

QCoro::Task<Json> WebClient::recall(QString query, QString agentId, int limit, QString scope) {
    QUrlQuery q;
    // All four items are sent even when empty, and the query is not trimmed, unlike in journal().
    q.addQueryItem(QStringLiteral("query"), queryValue(query));
    q.addQueryItem(QStringLiteral("agent_id"), queryValue(agentId));
    q.addQueryItem(QStringLiteral("scope"), queryValue(scope));
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    QUrl url = serverUrl(QStringLiteral("/api/agent/recall"));
    url.setQuery(q);
    const Sent sent = co_await send("GET", url, std::nullopt, RecallTimeout, _actAsAgent, false);
    const Answer answer = climb(sent.outcome, quarnholdLadder(QStringLiteral("Could not search your history")));
    if (!answer.object) co_return answer.failure;
    co_return *answer.object;
}

QCoro::Task<Json> WebClient::sessions(std::optional<QString> cardId) {
    // A missing card and a blank one mean the same: list the sessions by GET. Any other id is
    // posted to the stop address, and only then is there a body.
    const QString card = cardId ? cardId->trimmed() : QString();
    const bool stop = !card.isEmpty();
    const QUrl url = serverUrl(stop ? QStringLiteral("/api/agent/sessions/stop") : QStringLiteral("/api/agent/sessions"));
    std::optional<Json> body;
    if (stop) body = Json{{"card_id", toStd(card)}};
    const Sent sent = co_await send(stop ? "POST" : "GET", url, std::move(body), SessionsTimeout, _actAsAgent, true);
    const Answer answer = climb(sent.outcome, statusOnlyLadder(QStringLiteral("Could not reach your sessions")));
    if (!answer.object) co_return answer.failure;
    co_return withSuccess(*answer.object);
}

// ---- loop answers, approval policy, handoff, plain post

QString WebClient::thisDevice() {
    // Any exception becomes an empty id, so that not knowing the device cannot stop an answer from
    // being sent.
    try {
        const auto &reader = deviceReader();
        return reader ? reader() : DevicePresence::instance().id();
    } catch (...) {
        return {};
    }
}

// Passing an empty function brings back the id from DevicePresence.
void WebClient::setThisDeviceForTesting(std::function<QString()> reader) { deviceReader() = std::move(reader); }

QCoro::Task<Json> WebClient::answerAgentWork(QString loopId, QString text, QString questionId) {
    // Comes before the id check, so a signed-out person is asked to sign in whatever the id is.
    if (!signedIn()) co_return webFailure(kAnswerSignIn);
    Json body{{"text", toStd(text)}};
    if (!questionId.isEmpty()) body["question_id"] = toStd(questionId);
    const QString device = thisDevice().trimmed();
    // An unknown device is left out of the body, not sent as an empty text.
    if (!device.isEmpty()) body["answered_on"] = toStd(device);
    const auto segment = pathSegment(loopId);
    // Retry is false because the same id would be turned down again.
    if (!segment) co_return Json{{"success", false}, {"retry", false}, {"error", toStd(kAnswerFailed)}};
    const QUrl url = serverUrl("/api/v1/loops/" + *segment + "/answer");
    const Sent sent = co_await send("POST", url, std::move(body), LoopCallTimeout, _actAsAgent, true);
    const Answer answer = climb(sent.outcome, loopCallLadder(kAnswerSignIn, kAnswerFailed, webFailure(kAnswerUnreachable),
                                                             /*trimDetail=*/false));
    if (!answer.object) co_return answer.failure;
    co_return withSuccess(*answer.object);
}

QCoro::Task<Json> WebClient::continueAgentWork(QString loopId, bool anyDesktop, QString note, QString runOn) {
    if (!signedIn()) co_return webFailure(kContinueSignIn);
    Json body = Json::object();
    // Blank values are left out, so the server can tell "not given" from a value.
    if (!runOn.trimmed().isEmpty()) body["run_on"] = toStd(runOn.trimmed());
    if (!note.trimmed().isEmpty()) body["note"] = toStd(note.trimmed());
    if (anyDesktop) body["executor_policy"] = "any";
    const auto segment = pathSegment(loopId);
    if (!segment) co_return Json{{"success", false}, {"retry", false}, {"error", toStd(kContinueFailed)}};
    const QUrl url = serverUrl("/api/v1/loops/" + *segment + "/continue");
    const Sent sent = co_await send("POST", url, std::move(body), LoopCallTimeout, _actAsAgent, true);
    // Carries retry: true, as a lost connection may come back; loopCallLadder() uses it for an
    // unreadable reply as well.
    const Json unreachable{{"success", false}, {"retry", true}, {"error", toStd(kContinueUnreachable)}};
    const Answer answer = climb(sent.outcome, loopCallLadder(kContinueSignIn, kContinueFailed, unreachable,
                                                             /*trimDetail=*/true));
    if (!answer.object) co_return answer.failure;
    co_return withSuccess(*answer.object);
}

QCoro::Task<std::optional<Json>> WebClient::approvalPolicy(std::optional<Json> policy) {
    if (!signedIn()) co_return std::nullopt;
    // One address serves both uses: with a policy it saves, without one it reads.
    Json body = policy ? Json{{"action", "save"}, {"policy", *policy}} : Json{{"action", "get"}};
    const Sent sent = co_await send("POST", webUrl(QStringLiteral("/api/studio/approval-policy")), std::move(body),
                                    ApprovalPolicyTimeout, false, true);
    const WebOutcome &o = sent.outcome;
    if (o.signedOut || o.failed() || o.response.status != 200) co_return std::nullopt;
    const Json reply = parseJson(o.response.body);
    // The policy in the reply is returned after a save too, not the one passed in, so the caller
    // sees what the server now holds.
    const Json *saved = reply.is_object() ? json::member(reply, "policy") : nullptr;
    if (!saved || !saved->is_object()) co_return std::nullopt;
    co_return *saved;
}

QCoro::Task<std::optional<BrowserHandoff>> WebClient::createBrowserHandoff() {
    if (!signedIn()) co_return std::nullopt;
    const Sent sent = co_await send("POST", webUrl(QStringLiteral("/api/auth/browser-handoff")), std::nullopt,
                                    BrowserHandoffTimeout, _actAsAgent, false);
    const WebOutcome &o = sent.outcome;
    if (o.signedOut || o.failed() || o.response.status != 200) co_return std::nullopt;
    // An unreadable body is not sorted out here: fromResponse() gets the parse result as it is and
    // decides whether there is a handoff.
    co_return BrowserHandoff::fromResponse(parseJson(o.response.body));
}

// Empty only when nobody is signed in. A transport error or a status such as 500 comes back inside
// the Response, for the caller to judge.
QCoro::Task<std::optional<Response>> WebClient::postJson(QUrl url, Json body) {
    if (!signedIn()) co_return std::nullopt;
    const Sent sent = co_await send("POST", std::move(url), std::move(body), std::chrono::seconds(0), _actAsAgent, true);
    if (sent.outcome.signedOut) co_return std::nullopt;
    co_return sent.outcome.response;
}

} // namespace qh
