#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/response.h"
#include "services/agent/runs/run_context.h"
#include "services/device/browser/browser_handoff_cookie.h"

namespace qh::platform { class CancellationToken; }

namespace qh {

// The named options of WebClient::runServerTool.
struct WebServerToolOptions {
    QString avatarId{};
    QString conversationId{};
    // The remote computer a cloud computer tool acts on.
    QString device{};
    bool drawsCards = false;
    bool runsDeviceSteps = false;
};

// The named options of WebClient::runWebsiteTool.
struct WebWebsiteToolOptions {
    QString conversationId{};
    QString agentModel{};
    // Entries placed before "arguments" in the body.
    Json extra = Json::object();
};

// The bridge to the product server's agent endpoints and the website's tool, studio and
// sign-in handoff endpoints. Every call is one request with the signed-in person's ID token;
// every answer, failures included, is a map that can go to the model as a tool result
// ({"success": false, "error": …} on failure). Nothing throws to the caller.
//
// The dispatcher keeps one instance acting for the agent (its requests carry the actor
// header); every other owner makes one for a job, awaits its calls and disposes it.
class WebClient {
public:
    static constexpr std::chrono::seconds ServerToolTimeout{90};
    static constexpr std::chrono::seconds WebsiteToolTimeout{30};
    static constexpr std::chrono::seconds InspectMediaTimeout{120};
    static constexpr std::chrono::seconds PublishTimeout{210};
    static constexpr std::chrono::seconds WebTimeout{30};
    static constexpr std::chrono::seconds JournalTimeout{30};
    static constexpr std::chrono::seconds RecallTimeout{25};
    static constexpr std::chrono::seconds SessionsTimeout{30};
    static constexpr std::chrono::seconds LoopCallTimeout{30};
    static constexpr std::chrono::seconds ApprovalPolicyTimeout{20};
    static constexpr std::chrono::seconds BrowserHandoffTimeout{15};
    // A reply body quoted in an error text keeps at most this many UTF-16 units.
    static constexpr int BodyQuoteLimit = 300;
    // A loop call's refusal detail is shown only up to this length.
    static constexpr int DetailLimit = 240;

    static inline const QByteArray ActorHeader = QByteArrayLiteral("X-Quarnhold-Actor");

    // Bases default to EnvConfig's server and website origins.
    explicit WebClient(bool actAsAgent = false, QString serverBase = {}, QString webBase = {});
    ~WebClient();
    WebClient(const WebClient &) = delete;
    WebClient &operator=(const WebClient &) = delete;

    bool actAsAgent() const { return _actAsAgent; }
    const QString &serverBase() const { return _serverBase; }
    const QString &webBase() const { return _webBase; }

    // ---- tools

    using ServerToolOptions = WebServerToolOptions;
    // POST <server>/api/agent/tools/<tool>/execute. The tool name is one path segment (encoded);
    // the server call context installed in zone rides along with the job id as "turn_run".
    QCoro::Task<Json> runServerTool(QString tool, Json arguments, ServerToolOptions options = {}, RunContext zone = {});

    using WebsiteToolOptions = WebWebsiteToolOptions;
    // POST <website>/api/agent/server-tools/<tool>/execute; the reply goes through
    // websiteToolResult. A time-out answers with "timed_out" true.
    QCoro::Task<Json> runWebsiteTool(QString tool, Json arguments, WebsiteToolOptions options = {}, RunContext zone = {});

    // POST <server>/api/agent/website-tools/publish/execute; the reply object unchanged.
    QCoro::Task<Json> runAppServerWebsiteTool(Json arguments, QString conversationId, QString activityId = {},
                                              RunContext zone = {});

    // What the server says it serves (GET <server>/api/agent/tools).
    struct ServedToolList {
        enum class Kind {
            Listed,        // the names it serves
            NotPublished,  // it publishes no list (404): it serves every tool of the table
            Failed,        // it could not be asked (signed out, unreachable, another answer)
        };
        Kind kind = Kind::Failed;
        QStringList names;
    };
    static constexpr std::chrono::seconds ServedToolsTimeout{15};
    QCoro::Task<ServedToolList> servedTools();

    // ---- web, journal, recall, sessions

    QCoro::Task<Json> search(QString query, int limit = 5);
    QCoro::Task<Json> fetch(QString url);
    // The person's journal of the last days (query trimmed, sent only when not empty).
    QCoro::Task<Json> journal(int days = 30, int limit = 20, QString query = {});
    QCoro::Task<Json> recall(QString query, QString agentId, int limit = 5, QString scope = QStringLiteral("agent"));
    // The person's sessions; with a card id that is not blank, stops that card's session.
    QCoro::Task<Json> sessions(std::optional<QString> cardId = std::nullopt);

    // ---- loop answers, approval policy, handoff, plain post
    // The loop calls answer {"success", "retry", "error"} on failure (retry: trying again may help).

    QCoro::Task<Json> answerAgentWork(QString loopId, QString text, QString questionId = {});
    QCoro::Task<Json> continueAgentWork(QString loopId, bool anyDesktop, QString note = {}, QString runOn = {});
    // Reads the account's approval policy (nullopt policy) or saves one; nullopt on any failure.
    QCoro::Task<std::optional<Json>> approvalPolicy(std::optional<Json> policy = std::nullopt);
    // A one-time sign-in handoff for the agent's browser; nullopt on any failure.
    QCoro::Task<std::optional<BrowserHandoff>> createBrowserHandoff();
    // POSTs body to url with the usual headers and no time limit; the raw response (transport
    // failures in its error), or nullopt when nobody is signed in.
    QCoro::Task<std::optional<platform::net::Response>> postJson(QUrl url, Json body);

    // This computer's device id for "answered_on"; "" when it cannot be read.
    static QString thisDevice();
    static void setThisDeviceForTesting(std::function<QString()> reader);  // empty: the built-in reader

    // Ends every request in flight (they answer as unreachable) and refuses new ones.
    void dispose();
    bool disposed() const { return _disposed; }

    // ---- pure parts, public for the dispatcher and tests

    // What a server tool's reply envelope means as a tool result.
    static Json unwrapServerToolEnvelope(const Json &envelope);
    // The body of a failed reply as it goes into an error text: at most BodyQuoteLimit units.
    static QString quotedBody(const QByteArray &body);

private:
    struct Sent;
    QCoro::Task<Sent> send(QByteArray method, QUrl url, std::optional<Json> body, std::chrono::seconds timeout,
                           bool actorHeader, bool contentType);
    QCoro::Task<Json> postWeb(Json body);
    QUrl serverUrl(const QString &path) const;
    QUrl webUrl(const QString &path) const;

    bool _actAsAgent;
    QString _serverBase;
    QString _webBase;
    bool _disposed = false;
    std::shared_ptr<platform::CancellationToken> _closed;
};

} // namespace qh
