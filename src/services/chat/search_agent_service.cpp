/*
 * Sends the chat's side requests to the server and keeps the suggested questions cached in
 * preferences. A request takes an ID token from idToken(), is built by makeRequest(), and its
 * answer counts only with status 200 and the expected JSON; otherwise the caller gets false, zero,
 * none, a not-reached result or fallback questions. For openers, the recent journal entries are
 * read first and reduced to a fingerprint, which decides whether a request is made at all. The
 * journal reads can be replaced process-wide, and a mark in the person's state limits the full
 * read.
 */
#include "services/chat/search_agent_service.h"
#include "platform/json_fields.h"

#include <QDebug>
#include <QUrl>
#include <algorithm>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/analysis.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/net/http.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/rate_limit_exception.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace net = platform::net;
using platform::text::defaultText;

namespace {

// Shared by _openersKey(), which builds keys from it, and clearCachedOpeners(), which finds them
// by it. Entries stored under a different prefix would no longer be found or cleared.
const QString kOpenersPrefix = QStringLiteral("agent_openers_");

// The signed-in person's: the full journal read for the openers is made once per session.
struct OpenerJournalRead {
    // Stays set even when the full read throws or finds nothing, so later calls see only what the
    // cache holds.
    bool fullReadMade = false;
};

// Gives none for text that does not parse. Valid JSON of another kind, such as a bare number,
// still comes through, so callers that need an object check for one themselves.
std::optional<Json> decode(const QByteArray &body) {
    Json json = parseJson(body);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// The signed-in user's ID token (not force-refreshed); none without a user or on failure.
QCoro::Task<std::optional<QString>> idToken() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) co_return std::nullopt;
    try {
        QString token = co_await auth->getIdToken(false);
        // An empty token counts as no token, so callers need a single test and no header goes out
        // with "Bearer " and nothing after it.
        if (token.isEmpty()) co_return std::nullopt;
        co_return token;
    } catch (const std::exception &e) {
        qDebug().noquote() << "SearchAgentService: could not get an ID token:" << e.what();
    }
    co_return std::nullopt;
}

// Without a token the Authorization header is left out altogether instead of being sent empty.
net::Headers jsonHeaders(const std::optional<QString> &token) {
    net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (token) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
    return headers;
}

// The time-out is set on each request, because steering, the model list and the questions wait for
// different lengths of time.
net::Request makeRequest(QByteArray method, QUrl url, net::Headers headers, QByteArray body, std::chrono::seconds timeout) {
    net::Request request = net::Request::of(std::move(method), std::move(url), std::move(headers), std::move(body));
    request.timeout = timeout;
    return request;
}

QByteArray encode(const Json &body) { return QByteArray::fromStdString(body.dump()); }

// The first three items of the answer's "questions", each of which must be text.
QStringList questionsOf(const net::Response &response) {
    // Tested before the general status check, which would otherwise turn a 429 into a plain
    // failure and lose the server's message held in the body.
    if (response.status == 429) throw RateLimitException(QString::fromUtf8(response.body));
    // Other success codes are refused too: a 204, for example, has no questions to read.
    if (!response.ok() || response.status != 200) throw std::runtime_error("questions request failed");
    const auto json = decode(response.body);
    if (!json || !json->is_object()) throw std::runtime_error("questions answer is not an object");
    const auto it = json->find("questions");
    if (it == json->end() || !it->is_array()) throw std::runtime_error("questions answer has no list");
    QStringList out;
    // A shorter list is returned as it is, even an empty one. Items after the third are not looked
    // at, so a fourth that is not text does no harm, while a bad one among the first three
    // discards the whole answer.
    for (std::size_t i = 0; i < it->size() && i < 3; ++i) {
        if (!(*it)[i].is_string()) throw std::runtime_error("question is not text");
        out << QString::fromStdString((*it)[i].get<std::string>());
    }
    return out;
}

} // namespace

// An empty argument takes the configured origin. All trailing slashes are cut, because the paths
// given to address() begin with one: a base ending in "//" loses both and the join has exactly
// one.
SearchAgentService::SearchAgentService(QString baseUrl)
    : _baseUrl(baseUrl.isEmpty() ? EnvConfig::serverOrigin() : std::move(baseUrl)) {
    while (_baseUrl.endsWith(u'/')) _baseUrl.chop(1);
}

// Joins by plain concatenation, so path must start with a slash and a path already in the base is
// kept: a base ending in "/v1" gives "/v1/api/agent/steer".
QUrl SearchAgentService::address(const QString &path) const { return QUrl(_baseUrl + path); }

// Built on the first call and then shared by reference. The list must keep three items, since
// _isGenericSet() reads positions 0 to 2 and compares wording and order.
const QStringList &SearchAgentService::genericOpeners() {
    static const QStringList openers{
        QStringLiteral("What real-life pattern is holding me back right now?"),
        QStringLiteral("What should I post next to improve my viral odds?"),
        QStringLiteral("What should I learn next to level up faster?"),
    };
    return openers;
}

// ---- turns

QCoro::Task<bool> SearchAgentService::steerRunningTurn(QString conversationId, QString text) {
    const QString trimmed = text.trimmed();
    // Blank text ends here, before a token is fetched or a request is made.
    if (trimmed.isEmpty()) co_return false;
    const auto token = co_await idToken();
    if (!token) co_return false;
    Json body = Json::object();
    body["message"] = trimmed.toStdString();
    // The key is left out for an empty id, so the server sees no conversation rather than one
    // named "".
    if (!conversationId.isEmpty()) body["conversation_id"] = conversationId.toStdString();
    net::Request request = makeRequest("POST", address(QStringLiteral("/api/agent/steer")), jsonHeaders(token), encode(body), TurnTimeout);
    const net::Response response = co_await net::request(std::move(request));
    if (!response.ok() || response.status != 200) co_return false;
    const auto json = decode(response.body);
    if (!json || !json->is_object()) co_return false;
    const auto steered = json->find("steered");
    // Only a JSON true counts; the text "true" or the number 1 gives false. A false result
    // therefore covers a missing token, a refused request and an answer that did not steer alike.
    co_return steered != json->end() && steered->is_boolean() && steered->get<bool>();
}

// Blank ids are dropped and others trimmed, while the scope and the delegated stop are always
// sent. A conversation " c1 " without a run gives conversation_id "c1", scope "turn" and
// stop_delegated true.
Json SearchAgentService::cancelBody(const std::optional<QString> &conversationId, const std::optional<QString> &runId) {
    Json body = Json::object();
    if (conversationId && !conversationId->trimmed().isEmpty()) body["conversation_id"] = conversationId->trimmed().toStdString();
    body["scope"] = "turn";
    body["stop_delegated"] = true;
    if (runId && !runId->trimmed().isEmpty()) body["run_id"] = runId->trimmed().toStdString();
    return body;
}

QCoro::Task<TurnStopResult> SearchAgentService::requestTurnStop(std::optional<QString> conversationId,
                                                                std::optional<QString> runId) {
    const auto token = co_await idToken();
    if (!token) co_return TurnStopResult::notReached();
    net::Request request = makeRequest("POST", address(QStringLiteral("/api/agent/cancel")), jsonHeaders(token),
                                                 encode(cancelBody(conversationId, runId)), TurnTimeout);
    const net::Response response = co_await net::request(std::move(request));
    if (!response.ok() || response.status != 200) co_return TurnStopResult::notReached();
    const auto json = decode(response.body);
    // Only unparsable text counts as not reached here. Whatever JSON did parse, object or not, is
    // handed to fromBody(), which has to judge its content.
    if (!json) co_return TurnStopResult::notReached();
    co_return TurnStopResult::fromBody(*json);
}

// Runs requestTurnStop() without a run id and keeps one field of the result. An empty
// conversationId is passed on as an optional holding empty text, which cancelBody() then leaves
// out. Callers that must tell an unreached server from a refusal need requestTurnStop() itself.
QCoro::Task<bool> SearchAgentService::cancelRunningTurn(QString conversationId) {
    const TurnStopResult result = co_await requestTurnStop(conversationId, std::nullopt);
    co_return result.cancelled;
}

// Zero stands both for "nothing was stopped" and for every handled failure: no token, a status
// other than 200, or an answer without a whole number under "stopped".
QCoro::Task<int> SearchAgentService::stopDelegatedTasks(QString conversationId) {
    const auto token = co_await idToken();
    if (!token) co_return 0;
    Json body = Json::object();
    if (!conversationId.isEmpty()) body["conversation_id"] = conversationId.toStdString();
    net::Request request = makeRequest("POST", address(QStringLiteral("/api/ai-agent/tasks/stop")),
                                                 jsonHeaders(token), encode(body), TurnTimeout);
    const net::Response response = co_await net::request(std::move(request));
    if (!response.ok() || response.status != 200) co_return 0;
    const auto json = decode(response.body);
    if (!json || !json->is_object()) co_return 0;
    const auto stopped = json->find("stopped");
    if (stopped == json->end() || !stopped->is_number_integer()) co_return 0;
    co_return int(stopped->get<std::int64_t>());
}

QCoro::Task<std::optional<Json>> SearchAgentService::fetchModels() {
    net::Headers headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    // Here the token is optional: without one the list is still requested, only with no
    // Authorization header. The steer, stop and question calls give up instead.
    if (const auto token = co_await idToken()) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
    net::Request request = makeRequest("GET", address(QStringLiteral("/api/ai-agent/models")), std::move(headers), {}, ModelsTimeout);
    const net::Response response = co_await net::request(std::move(request));
    if (!response.ok() || response.status != 200) co_return std::nullopt;
    auto json = decode(response.body);
    if (!json || !json->is_object()) co_return std::nullopt;
    co_return json;
}

// ---- openers

QString SearchAgentService::journalFingerprint(const QList<Json> &recentEntries) {
    if (recentEntries.isEmpty()) return QStringLiteral("empty");
    // Expects the newest entry first, as _recentJournalForOpeners() returns them. Five entries led
    // by id "e9" give "5:e9"; a newer entry at the top or a different count changes the value.
    return QString::number(recentEntries.size()) + u':' + json::text(recentEntries.first(), "id");
}

// Milliseconds since 1970, or -1 for a missing or unreadable date. In the newest-first sort, -1
// puts such entries behind those dated after 1970.
std::int64_t SearchAgentService::_entryEpoch(const Json &entry) {
    const QString date = json::text(entry, "date");
    if (date.isEmpty()) return -1;
    const auto t = platform::text::parseIso(date);
    return t ? t->millis() : -1;
}

QCoro::Task<QList<Json>> SearchAgentService::_recentJournalForOpeners() {
    QList<Json> entries;
    // Held as a copy, so replacing the process-wide reads while this coroutine is suspended does
    // not change the functions it is using.
    const JournalReads reads = platform::processInstance<JournalReads>();
    try {
        // An empty function means no replacement was set, and the StoragePrefs read is used.
        if (reads.cacheOnly) entries = co_await reads.cacheOnly();
        else entries = co_await StoragePrefs::readJournalByAvatarCacheOnly();
        // The full read is made only when the cache gave nothing and this person's mark is still
        // clear; a cache with a single entry is enough to skip it.
        if (entries.isEmpty() && !platform::personState<OpenerJournalRead>()->fullReadMade) {
            // Marked before the read starts, so an overlapping call does not start another.
            platform::personState<OpenerJournalRead>()->fullReadMade = true;
            if (reads.cloud) entries = co_await reads.cloud();
            else entries = co_await StoragePrefs::readJournalByAvatar();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "SearchAgentService: journal read failed:" << e.what();
        // A failed read counts as an empty journal, so the openers can still be answered, with the
        // fingerprint "empty".
        entries.clear();
    }
    QList<std::pair<std::int64_t, Json>> dated;
    for (const Json &entry : entries) {
        if (entry.is_object()) {
            const auto encrypted = entry.find("encrypted");
            // Left out before the limit is applied, so encrypted entries do not use up any of the
            // five places.
            if (encrypted != entry.end() && encrypted->is_boolean() && encrypted->get<bool>()) continue;
        }
        // The date is parsed once per entry and kept beside it, rather than parsed again in every
        // comparison of the sort.
        dated.append(std::make_pair(_entryEpoch(entry), entry));
    }
    // Stable, so entries with equal times, including the undated ones at -1, keep the order in
    // which they were read. Times 300, -1 and 500 become 500, 300, -1.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Json> recent;
    for (qsizetype i = 0; i < dated.size() && i < OpenerEntryLimit; ++i) recent << dated[i].second;
    co_return recent;
}

// True only for exactly three questions equal to the generic ones in the same order, apart from
// surrounding blanks. The same three in another order do not count.
bool SearchAgentService::_isGenericSet(const QStringList &questions) {
    if (questions.size() != 3) return false;
    for (int i = 0; i < 3; ++i)
        if (questions[i].trimmed() != genericOpeners()[i]) return false;
    return true;
}

QCoro::Task<std::optional<AgentOpeners>> SearchAgentService::generateJournalQuestions(
    std::optional<QString> agentBrief, QString agentName, std::optional<QString> knownFingerprint, QString scope) {
    const QList<Json> recent = co_await _recentJournalForOpeners();
    const QString fingerprint = journalFingerprint(recent);
    // Returns before a token or request is needed. None therefore means "keep what you have",
    // unlike the fallback, which is a real answer. An empty journal can match as well, when the
    // known value is "empty".
    if (knownFingerprint && *knownFingerprint == fingerprint) co_return std::nullopt;

    Json context = Json::array();
    for (const Json &entry : recent) {
        try {
            const Analysis analysis = Analysis::fromJson(entry);
            const QString content = analysis.entry.value_or(QString()).trimmed();
            // Entries without words are not sent, so context can be empty even though recent is
            // not; the personalized decision below looks at context for this reason.
            if (content.isEmpty()) continue;
            const QString date = analysis.date ? analysis.date->toIso() : platform::text::isoLocal(platform::now());
            context.push_back(Json{{"content", content.toStdString()}, {"date", date.toStdString()}});
        } catch (const std::exception &) {
            // An entry that does not read as a journal entry is left out.
        }
    }

    // Marked as not personalized, which makes writeCachedOpeners() ignore it. It still carries the
    // fingerprint of the entries just read.
    const AgentOpeners fallback{genericOpeners(), false, fingerprint};
    const auto token = co_await idToken();
    // Journal text never leaves under a bare "user-id" the server cannot check: without a
    // token the answer would be the fallback anyway.
    if (!token) co_return fallback;

    net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                         {QByteArrayLiteral("user-id"), scope.toUtf8()},
                         {QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()}};
    Json body = Json::object();
    // Sent as text: the array is dumped to a string first and becomes one JSON string value inside
    // the body, not a nested array.
    body["journalContext"] = context.dump();
    body["count"] = 3;
    if (!agentName.isEmpty()) body["agentName"] = agentName.toStdString();
    if (agentBrief && !agentBrief->isEmpty()) body["agentBrief"] = agentBrief->toStdString();

    try {
        net::Request request = makeRequest("POST", address(QStringLiteral("/api/journal-questions/generate-questions")), std::move(headers),
                          encode(body), QuestionsTimeout);
        const net::Response response = co_await net::request(std::move(request));
        const QStringList questions = questionsOf(response);
        // The body is parsed a second time because questionsOf() returns only the list. It has
        // already thrown unless the body was an object, so the empty default is just a guard.
        const Json answer = decode(response.body).value_or(Json::object());
        const auto flag = answer.find("personalized");
        bool personalized;
        // The server's own boolean decides when present. Without it, the three generic questions
        // mean false, and any other set is personalized only if some journal text was sent: two
        // entries sent and new wording back give true.
        if (flag != answer.end() && flag->is_boolean()) personalized = flag->get<bool>();
        else if (_isGenericSet(questions)) personalized = false;
        else personalized = !context.empty();
        co_return AgentOpeners{questions, personalized, fingerprint};
    } catch (const std::exception &e) {
        // A rate limit ends here as well, since RateLimitException derives from
        // std::runtime_error; the caller sees the fallback and not the status.
        qDebug().noquote() << "SearchAgentService: openers fell back:" << e.what();
    }
    co_return fallback;
}

// Scope "u1" and agent "a2" give "agent_openers_u1_a2", so each person and agent pair has its own
// stored set.
QString SearchAgentService::_openersKey(const QString &scope, const QString &agentId) {
    return kOpenersPrefix + scope + u'_' + agentId;
}

std::optional<AgentOpeners> SearchAgentService::readCachedOpeners(const QString &scope, const QString &agentId) {
    try {
        const auto stored = platform::prefs::Prefs::instance().getString(_openersKey(scope, agentId));
        if (!stored || stored->isEmpty()) return std::nullopt;
        const auto json = decode(stored->toUtf8());
        if (!json || !json->is_object()) return std::nullopt;
        AgentOpeners openers;
        const auto list = json->find("questions");
        if (list != json->end() && list->is_array())
            for (const Json &item : *list) {
                // Null items become empty text and are dropped with the blank ones; other kinds
                // are turned into text instead of making the whole set unreadable.
                const QString q = item.is_null() ? QString() : defaultText(item);
                if (!q.trimmed().isEmpty()) openers.questions << q;
            }
        // A stored set with no usable question counts as no cache, so the caller never receives an
        // empty list.
        if (openers.questions.isEmpty()) return std::nullopt;
        openers.fingerprint = json::text(*json, "fingerprint");
        // Not read from the stored value: writeCachedOpeners() stores personalized sets only. If
        // that condition changes, the flag has to be stored too.
        openers.personalized = true;
        return openers;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void SearchAgentService::writeCachedOpeners(const QString &scope, const QString &agentId, const AgentOpeners &openers) {
    // Stops fallback sets from replacing a personalized set already stored under the same key.
    if (!openers.personalized || openers.questions.isEmpty()) return;
    try {
        Json questions = Json::array();
        for (const QString &q : openers.questions) questions.push_back(q.toStdString());
        const Json value{{"questions", questions},
                         {"fingerprint", toStd(openers.fingerprint)},
                         {"generatedAt", toStd(platform::text::isoUtc(platform::now()))}};
        platform::prefs::Prefs::instance().setString(_openersKey(scope, agentId), QString::fromStdString(value.dump()));
    } catch (const std::exception &) {
    }
}

// Matches on the prefix alone, so the stored openers of every scope and agent go together, not
// just those of the current person.
void SearchAgentService::clearCachedOpeners() {
    auto &prefs = platform::prefs::Prefs::instance();
    for (const QString &key : prefs.keys())
        if (key.startsWith(kOpenersPrefix)) prefs.remove(key);
}

// ---- analysis questions

QStringList SearchAgentService::_getAnalysisFallbackQuestions(const std::optional<QStringList> &emotions,
                                                              const std::optional<Json> &chakras) {
    // Used when there is neither an emotion nor a named chakra. The first emotion has priority,
    // then the name of the first chakra; later items in either list are not used.
    QString first = QStringLiteral("What real-life pattern is this analysis showing me right now?");
    if (emotions && !emotions->isEmpty()) {
        // "Anger" gives "What is this anger pattern trying to tell me right now?".
        first = "What is this " + emotions->first().toLower() + " pattern trying to tell me right now?";
    } else if (chakras && chakras->is_array() && !chakras->empty() && (*chakras)[0].is_object() &&
               (*chakras)[0].contains("name")) {
        // The word boundaries keep longer words intact and the optional "s" covers the plural, in
        // upper or lower case. Both patterns are static, so they are built once.
        static const platform::text::EcmaRegex word(QStringLiteral("\\bchakras?\\b"), QStringView(u"gi"));
        static const platform::text::EcmaRegex blanks(QStringLiteral("\\s+"), QStringView(u"g"));
        const Json &name = (*chakras)[0]["name"];
        QString label = name.is_null() ? QString() : defaultText(name);
        if (label.trimmed().isEmpty()) {
            label = QStringLiteral("energy pattern");
        } else {
            // The word is replaced first and runs of blanks are closed up afterwards: "Heart
            // Chakra" becomes "Heart energy". A blank name never gets here and reads "energy
            // pattern" instead.
            label = blanks.replace(word.replace(label, QStringLiteral("energy")), QStringLiteral(" ")).trimmed();
        }
        first = "How is my " + label + " affecting decisions in my daily life?";
    }
    return {first, QStringLiteral("How can I turn this insight into my next viral post angle?"),
            QStringLiteral("What should I learn next to grow faster from this stage?")};
}

QCoro::Task<QStringList> SearchAgentService::generateAnalysisQuestions(QString analysis, std::optional<Json> chakras,
                                                                       std::optional<QStringList> emotions,
                                                                       QString journalEntry, std::optional<Json> tags,
                                                                       QString title, std::optional<QString> userId) {
    // Prepared before anything can fail, so a missing token and a failed request return the same
    // three questions.
    const QStringList fallback = _getAnalysisFallbackQuestions(emotions, chakras);
    const auto token = co_await idToken();
    // As for the openers: the entry and its analysis go only with the person's token.
    if (!token) co_return fallback;

    Json body = Json::object();
    body["journal_entry"] = journalEntry.toStdString();
    body["analysis"] = analysis.toStdString();
    body["count"] = 3;
    body["title"] = title.toStdString();
    // An absent option leaves its key out of the body, while a present but empty list is sent as
    // an empty array.
    if (emotions) {
        Json list = Json::array();
        for (const QString &e : *emotions) list.push_back(e.toStdString());
        body["emotions"] = list;
    }
    if (tags) body["tags"] = *tags;
    if (chakras) body["chakras"] = *chakras;

    net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    // The id only accompanies the token, which is always present by this point; without a userId
    // the header is left out.
    if (userId) headers.append({QByteArrayLiteral("user-id"), userId->toUtf8()});
    headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
    try {
        net::Request request = makeRequest("POST", address(QStringLiteral("/api/journal-questions/generate-analysis-questions")),
                          std::move(headers), encode(body), QuestionsTimeout);
        const net::Response response = co_await net::request(std::move(request));
        // A refused or malformed answer throws inside questionsOf() and ends in the handler below,
        // which leads to the fallback.
        co_return questionsOf(response);
    } catch (const std::exception &e) {
        qDebug().noquote() << "SearchAgentService: analysis questions fell back:" << e.what();
    }
    co_return fallback;
}

void SearchAgentService::setJournalReadsForTesting(JournalReads reads) {
    platform::processInstance<JournalReads>() = std::move(reads);
}

} // namespace qh
