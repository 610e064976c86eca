/*
 * Claims runs from the loops API, keeps them alive, reports their outcome and reclaims them, with
 * each request going through post(). A report is saved in the account's outbox file before it is
 * sent, and leaves it once the server accepts it or refuses it for good. Reports left over are
 * sent again by flushOutbox, in file order. Because the user can change during an await, the
 * account read at the start is compared again before further steps. A claim whose reply timed out
 * is looked up in the cloud database and, if it was granted, given back through a report.
 */
#include "services/loops/run_protocol_client.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "services/loops/model/loop.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/storage/storage_path.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

void protocolLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

QString uriComponent(const QString &text) { return platform::cloud::StoragePath::encodeUriComponent(text); }

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

// ---- answers ----

QString RunClaim::claimId() const { return json::text(data, "claim_id"); }
QString RunClaim::prompt() const { return json::text(data, "prompt"); }
QString RunClaim::conversationId() const { return json::text(data, "conversation_id"); }

// A missing or malformed loop becomes an empty object, so callers can look up members without
// checking the type first.
Json RunClaim::loop() const {
    const Json *v = json::member(data, "loop");
    return v && v->is_object() ? *v : Json::object();
}

QList<std::pair<QString, QString>> RunClaim::history() const {
    QList<std::pair<QString, QString>> out;
    const Json *list = json::array(json::member(data, "history"));
    if (!list) return out;
    for (const Json &entry : *list) {
        if (!entry.is_object()) continue;
        // An entry without a role counts as the user's. Entries that aren't objects are skipped.
        const Json *role = json::present(entry, "role");
        out.append({role ? json::text(role) : QStringLiteral("user"), json::text(entry, "content")});
    }
    return out;
}

bool RunClaim::editorResults() const { return json::isTrue(data, "editor_results"); }

// Holds only for these three reasons given by the server. A refusal by bare status carries its
// number as the reason, such as "404", and so doesn't count.
bool ClaimResult::isNotForMe() const {
    return ask == RunAsk::refused &&
           (reason == QLatin1String("cannot_do") || reason == QLatin1String("cannot_open_editors") ||
            reason == QLatin1String("needs_person"));
}

// ---- the client ----

RunProtocolClient &RunProtocolClient::instance() { return platform::processInstance<RunProtocolClient>(); }

// The defaults are functions rather than stored values, so a change of user is seen at the next
// call. With nobody signed in the token is empty, which post() turns into a refusal without
// sending a request.
RunProtocolClient::RunProtocolClient()
    : account([]() -> std::optional<QString> {
          auto *auth = AppCloud::auth();
          if (!auth || !auth->currentUser()) return std::nullopt;
          return auth->currentUser()->uid;
      }),
      token([]() -> QCoro::Task<QString> {
          auto *auth = AppCloud::auth();
          if (!auth || !auth->currentUser()) co_return QString();
          co_return co_await auth->getIdToken(false);
      }),
      directory([] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }),
      base([] { return ApiClient::baseUrl(); }) {}

// Statuses that may pass without the request changing, for example after a new sign-in or a pause.
// The outbox keeps a report answered with one of these, while others such as 404 settle it.
bool RunProtocolClient::transientStatus(int code) { return code == 401 || code == 403 || code == 408 || code == 429; }

// Meant for answers that granted nothing: an object is a refusal, 409 is a refusal, and 429 or no
// answer at all is unreachable, so the caller can ask again later.
RunAsk RunProtocolClient::noAnswerOrRefusal(const Answer &answer) {
    switch (answer.kind) {
    case Answer::Kind::Object:
        return RunAsk::refused;
    case Answer::Kind::Status:
        return transientStatus(answer.status) ? RunAsk::unreachable : RunAsk::refused;
    default:
        return RunAsk::unreachable;
    }
}

QCoro::Task<RunProtocolClient::Answer> RunProtocolClient::post(QString loopId, QString verb, Json body,
                                                               std::optional<QString> accountId, bool markTimeout) {
    // Local failures look like a 401 from the server. Since that status is transient, a report
    // that couldn't be sent for want of a user or token stays in the outbox.
    const Answer refusedHere{Answer::Kind::Status, {}, 401};
    if (accountId && *accountId != account()) co_return refusedHere;
    QString idToken;
    try {
        idToken = co_await token();
    } catch (const std::exception &) {
        idToken.clear();
    }
    if (idToken.isEmpty()) co_return refusedHere;
    // The account may have changed while the token was fetched.
    if (accountId && *accountId != account()) co_return refusedHere;

    const QUrl url(base() + QStringLiteral("/api/v1/loops/") + uriComponent(loopId) + QStringLiteral("/run/") + verb,
                   QUrl::StrictMode);
    platform::net::Headers headers;
    headers.append(platform::net::Header(QByteArray("Content-Type"), QByteArray("application/json")));
    headers.append(platform::net::Header(QByteArray("Authorization"), "Bearer " + idToken.toUtf8()));
    const platform::net::Response response =
        co_await platform::net::request("POST", url, headers, QByteArray::fromStdString(body.dump()), RequestTimeout);
    // A timeout is kept apart from other failures because the server may have acted on the
    // request. Only claim() asks for the distinction; for the others it is the same as no answer.
    if (response.error == platform::net::ErrorKind::Timeout) {
        Answer lapsed;
        lapsed.kind = markTimeout ? Answer::Kind::Timeout : Answer::Kind::None;
        co_return lapsed;
    }
    // Server errors say nothing about the request itself, so they count as no answer and a queued
    // report survives them.
    if (!response.ok() || response.status >= 500) co_return Answer{};
    if (response.status == 200) {
        // Parsing with exceptions off yields a discarded value for bad text. It isn't an object,
        // so a 200 with an unreadable body is also no answer.
        Json parsed = Json::parse(response.body.toStdString(), nullptr, false);
        if (parsed.is_object()) co_return Answer{Answer::Kind::Object, std::move(parsed)};
        co_return Answer{};
    }
    co_return Answer{Answer::Kind::Status, {}, response.status};
}

QCoro::Task<ClaimResult> RunProtocolClient::claim(QString loopId, Json executor) {
    // Read once and passed along, so the request, the granted claim and the release of a lost one
    // all belong to the same account.
    const std::optional<QString> acct = account();
    const Json body = Json{{"executor", executor}};
    const Answer answer = co_await post(loopId, QStringLiteral("claim"), body, acct, true);
    ClaimResult result;
    if (answer.kind == Answer::Kind::Object && json::isTrue(answer.object, "claimed")) {
        result.ask = RunAsk::granted;
        result.claim = RunClaim{answer.object, acct.value_or(QString())};
        co_return result;
    }
    // The server may have granted the claim although the reply never came, leaving a run that
    // nobody works on. It is given back before the caller hears of the timeout, which can add 13 s
    // of sleeping alone.
    if (answer.kind == Answer::Kind::Timeout) {
        co_await releaseLostClaim(loopId, json::text(executor, "id"), acct);
        result.ask = RunAsk::unreachable;
        result.reason = QStringLiteral("timeout");
        co_return result;
    }
    // The reason is the server's own word if it gave one, otherwise the status as text such as
    // "429", otherwise "network".
    if (answer.kind == Answer::Kind::Object && json::present(answer.object, "reason"))
        result.reason = json::text(answer.object, "reason");
    else if (answer.kind == Answer::Kind::Status)
        result.reason = QString::number(answer.status);
    else
        result.reason = QStringLiteral("network");
    result.ask = noAnswerOrRefusal(answer);
    co_return result;
}

QCoro::Task<std::optional<RunBeat>> RunProtocolClient::beat(QString loopId, QString claimId,
                                                            std::optional<QString> accountId) {
    // A changed account gets a definite beat without a request. An empty result means something
    // else: the server gave no usable answer, and the run's state is unknown.
    if (accountId && *accountId != account()) co_return RunBeat{false, true, {}, {}};
    const Json body = Json{{"claim_id", toStd(claimId)}};
    const Answer answer = co_await post(loopId, QStringLiteral("beat"), body, accountId, false);
    if (answer.kind != Answer::Kind::Object) co_return std::nullopt;
    RunBeat beat;
    beat.current = json::isTrue(answer.object, "current");
    beat.stop = json::isTrue(answer.object, "stop");
    beat.status = json::text(answer.object, "status").trimmed();
    if (const Json *notes = json::array(json::member(answer.object, "notes")))
        for (const Json &note : *notes) {
            const QString t = (note.is_null() ? QString() : json::text(&note)).trimmed();
            if (!t.isEmpty()) beat.notes << t;
        }
    co_return beat;
}

QCoro::Task<std::optional<RunReport>> RunProtocolClient::report(QString loopId, Json body,
                                                                std::optional<QString> accountId) {
    const QString acct = accountId ? *accountId : account().value_or(QString());
    if (acct.isEmpty()) co_return std::nullopt;
    // Saved before the first try, so a crash or lost connection leaves the report on disk for
    // flushOutbox.
    const QString reportId = enqueue(acct, loopId, body);
    Answer answer;
    for (int tries = 0; tries < 3; ++tries) {
        // The second try waits twice retryBase and the third four times, so a base of 1 s gives
        // pauses of 2 s and 4 s.
        if (tries > 0) co_await platform::sleep(retryBase * (2 * tries));
        answer = co_await post(loopId, QStringLiteral("report"), body, acct, false);
        // Any status ends the tries, even a transient one such as 429. The outbox takes over from
        // there.
        if (answer.kind == Answer::Kind::Object || answer.kind == Answer::Kind::Status) break;
    }
    if (answer.kind == Answer::Kind::Object) {
        acknowledge(acct, reportId);
        co_return RunReport{json::isTrue(answer.object, "transitioned"), json::text(answer.object, "status")};
    }
    // A lasting refusal would be repeated at each flush, so the report is dropped. After a
    // transient status or no answer it stays queued.
    if (answer.kind == Answer::Kind::Status && !transientStatus(answer.status)) acknowledge(acct, reportId);
    co_return std::nullopt;
}

QCoro::Task<RunAsk> RunProtocolClient::reclaim(QString loopId, QString claimId) {
    const Json body = Json{{"claim_id", toStd(claimId)}};
    // No account is pinned here, so the request goes out as whoever is signed in when the token is
    // fetched.
    const Answer answer = co_await post(loopId, QStringLiteral("reclaim"), body, std::nullopt, false);
    if (answer.kind == Answer::Kind::Object && json::isTrue(answer.object, "reclaimed")) co_return RunAsk::granted;
    co_return noAnswerOrRefusal(answer);
}

namespace {

// The card as the server holds it now (not the local cache), within the time
// limit.
QCoro::Task<std::optional<Json>> serverCard(QString accountId, QString loopId) {
    auto *db = AppCloud::db();
    // An exception means the card couldn't be read, while an empty result means the server has no
    // such card. Callers treat the two differently.
    if (!db) throw std::runtime_error("the cloud database is not open");
    QCoro::Task<platform::cloud::DocumentSnapshot> reading =
        db->doc(QStringLiteral("users/%1/loops/%2").arg(accountId, loopId)).get(platform::cloud::Source::Server);
    const platform::cloud::DocumentSnapshot doc =
        co_await platform::withTimeout(std::move(reading), RunProtocolClient::CardReadTimeout);
    if (!doc.exists()) co_return std::nullopt;
    co_return platform::cloud::toJson(doc.data());
}

} // namespace

// Looks at the card after 3 s and, if the run is still queued, once more 10 s later. It reports an
// interruption only when the card shows a recent run held by this device; in other cases the card
// is left alone, since the run may be someone else's.
QCoro::Task<> RunProtocolClient::releaseLostClaim(QString loopId, QString deviceId, std::optional<QString> accountId) {
    if (!accountId || accountId->isEmpty() || deviceId.isEmpty()) co_return;
    static constexpr std::chrono::seconds waits[] = {std::chrono::seconds(3), std::chrono::seconds(10)};
    for (const auto wait : waits) {
        co_await platform::sleep(wait);
        // The user may have changed during the sleep, and the card path is built from the old
        // account.
        if (account() != accountId) co_return;
        std::optional<Json> card;
        try {
            card = co_await serverCard(*accountId, loopId);
        } catch (const std::exception &) {
            co_return;
        }
        if (!card) co_return;
        const Json *run = json::member(*card, "run");
        if (!run || !run->is_object()) co_return;
        const QString status = json::text(*run, "status");
        if (status == QLatin1String("queued")) continue; // the claim has not taken effect yet
        const QString claimId = json::text(*run, "claim_id");
        const Loop::Time started = Loop::_ts(json::member(*run, "started_at"));
        // The limit is 120 s: a run started 30 s ago may be the lost claim, one started 5 minutes
        // ago is taken for an earlier run. A start slightly ahead of the local clock gives a
        // negative gap and still counts as recent.
        const bool recent = started && platform::now().micros() - started->micros() < 120'000'000LL;
        if (status != QLatin1String("running") || claimId.isEmpty() || !recent ||
            json::text(*run, "executor_device") != deviceId)
            co_return;
        const QString why = QStringLiteral("The claim reply was lost in transit; nothing ran.");
        const Json body = {{"claim_id", toStd(claimId)},
                           {"outcome", "interrupted"},
                           {"reason", toStd(why)},
                           {"error", ""},
                           {"failure", {{"code", "transient"}, {"retryable", true}, {"message", toStd(why)}}}};
        // Going through report() puts the release in the outbox too, so it is sent later if the
        // network is still down.
        co_await report(loopId, body, accountId);
        co_return;
    }
}

// ---- the outbox ----

QString RunProtocolClient::outboxFile(const QString &accountId) const {
    // Each account has its own file. The id is encoded so that a slash in it can't change the
    // directory.
    return directory() + QStringLiteral("/quarnhold_run_reports_") + uriComponent(accountId) + QStringLiteral(".json");
}

QString RunProtocolClient::legacyFile() const { return directory() + QStringLiteral("/quarnhold_run_reports.json"); }

// A missing file or a JSON null is an empty outbox. Unreadable or malformed content throws
// instead, because callers write the list back and would otherwise replace the damaged file with a
// nearly empty one.
QList<Json> RunProtocolClient::readOutbox(const QString &file) {
    QList<Json> out;
    QFile f(file);
    if (!f.exists()) return out;
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.toStdString());
    const Json parsed = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (parsed.is_discarded()) throw std::runtime_error("the outbox is not JSON");
    if (parsed.is_null()) return out;
    if (!parsed.is_array()) throw std::runtime_error("the outbox is not a list");
    for (const Json &entry : parsed)
        if (entry.is_object()) out << entry;
    return out;
}

// Writes the whole list to a temporary file and renames it over the old one, so a crash midway
// leaves the previous outbox in place.
void RunProtocolClient::writeOutbox(const QString &file, const QList<Json> &entries) {
    Json list = Json::array();
    for (const Json &e : entries) list.push_back(e);
    const QByteArray text = QByteArray::fromStdString(list.dump());
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir)) throw std::runtime_error("cannot make " + dir.toStdString());
    const QString temp = file + QStringLiteral(".tmp");
    QFile out(temp);
    // Reports hold the agent's words: nobody else may read them.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + temp.toStdString());
    // Set while the file is still empty, before any report text goes in.
    out.setPermissions(kOwnerOnly);
    // flush() empties Qt's buffer into the system and fsync() pushes it to the disk. Both must
    // come before the rename, or a power cut could leave the final name on incomplete data.
    if (out.write(text) != text.size() || !out.flush() || ::fsync(out.handle()) != 0) {
        out.close();
        QFile::remove(temp);
        throw std::runtime_error("cannot write " + temp.toStdString());
    }
    out.close();
    // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses to.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(temp);
        throw std::runtime_error("cannot replace " + file.toStdString());
    }
}

QString RunProtocolClient::nextReportId() {
    // The counter keeps two ids made in the same microsecond apart, as in 5000_1 and 5000_2.
    return QString::number(platform::now().micros()) + u'_' + QString::number(++_sequence);
}

// Reads, changes and writes the file without suspending, so no other coroutine on this thread can
// slip in between. The replacing report gets a new id, so a late acknowledge() for the older one
// can't remove it.
QString RunProtocolClient::enqueue(const QString &accountId, const QString &loopId, const Json &body) {
    const QString reportId = nextReportId();
    const QString file = outboxFile(accountId);
    QList<Json> entries = readOutbox(file);
    const QString claimId = json::text(body, "claim_id");
    // A newer report of the same run replaces the older one.
    entries.removeIf([&](const Json &e) {
        const Json *b = json::member(e, "body");
        return json::text(e, "loop_id") == loopId && b && json::text(*b, "claim_id") == claimId;
    });
    entries << Json{
        {"loop_id", toStd(loopId)}, {"body", body}, {"account_id", toStd(accountId)}, {"report_id", toStd(reportId)}};
    writeOutbox(file, entries);
    return reportId;
}

// Reads the file afresh because other reports may have been queued while the request was under
// way. An id that is no longer there removes no entry.
void RunProtocolClient::acknowledge(const QString &accountId, const QString &reportId) {
    const QString file = outboxFile(accountId);
    QList<Json> entries = readOutbox(file);
    entries.removeIf([&](const Json &e) { return json::text(e, "report_id") == reportId; });
    if (entries.isEmpty())
        QFile::remove(file);
    else
        writeOutbox(file, entries);
}

QCoro::Task<> RunProtocolClient::flushOutbox() {
    // A second caller returns at once and doesn't wait for the flush in progress. flushEntries()
    // catches standard exceptions itself, which lets the flag be cleared below.
    if (_flushing) co_return;
    _flushing = true;
    co_await flushEntries();
    _flushing = false;
}

QCoro::Task<> RunProtocolClient::flushEntries() {
    try {
        const std::optional<QString> acct = account();
        if (!acct || acct->isEmpty()) co_return;
        // Trouble with the old shared file must not hold back the reports already in this
        // account's own outbox.
        try {
            co_await migrateLegacy(*acct);
        } catch (const std::exception &) {
        }
        const QList<Json> entries = readOutbox(outboxFile(*acct));
        if (entries.isEmpty()) co_return;
        QSet<QString> settled;
        // Sends in file order and stops at the first answer that may pass. With answers 200, 404
        // and 429, the first two reports are settled, and the third and those behind it stay.
        for (const Json &entry : entries) {
            // Leaves the loop rather than the function, so reports already settled are still
            // removed from the old account's file.
            if (account() != acct) break;
            const Json *body = json::member(entry, "body");
            const QString reportId = json::text(entry, "report_id");
            const QString loopId = json::text(entry, "loop_id");
            const Json payload = body && body->is_object() ? *body : Json::object();
            const Answer answer = co_await post(loopId, QStringLiteral("report"), payload, acct, false);
            if (answer.kind == Answer::Kind::None || answer.kind == Answer::Kind::Timeout ||
                (answer.kind == Answer::Kind::Status && transientStatus(answer.status)))
                break;  // a refusal that may pass (403 too) keeps this report and the ones behind it
            settled.insert(reportId);
        }
        if (!settled.isEmpty()) {
            const QString file = outboxFile(*acct);
            // Read again because reports may have been added during the requests, and writing back
            // the earlier list would lose them. Matching by id also keeps a newer report that
            // replaced one just sent.
            QList<Json> now = readOutbox(file);
            now.removeIf([&](const Json &e) { return settled.contains(json::text(e, "report_id")); });
            writeOutbox(file, now);
        }
    } catch (const std::exception &e) {
        protocolLog(QStringLiteral("outbox flush ended: ") + QString::fromUtf8(e.what()));
    }
}

// Moves reports from the old shared file into this account's outbox. A report is taken only when
// the account's own card on the server names its claim, and the others stay in the shared file.
QCoro::Task<> RunProtocolClient::migrateLegacy(QString accountId) {
    const platform::Timestamp now = platform::now();
    if (const auto last = _legacyAttempts.constFind(accountId);
        last != _legacyAttempts.constEnd() && now.micros() - last->micros() < 3'600'000'000LL)
        co_return;
    // Noted before the work starts, so a failed attempt also waits the full hour before the next
    // one.
    _legacyAttempts.insert(accountId, now);
    const QList<Json> legacy = readOutbox(legacyFile());
    if (legacy.isEmpty()) co_return;
    QList<Json> belonging;
    for (const Json &entry : legacy) {
        if (account() != accountId) co_return;
        const QString loopId = json::text(entry, "loop_id");
        const Json *body = json::member(entry, "body");
        const QString claimId = body ? json::text(*body, "claim_id") : QString();
        // The loop id becomes part of a document path, where a slash would point to a different
        // place. Such entries are left in the shared file.
        if (loopId.isEmpty() || loopId.contains(u'/') || claimId.isEmpty()) continue;
        // A failed read throws out of the whole migration. Nothing has been written by then, so
        // both files stay as they were.
        const std::optional<Json> card = co_await serverCard(accountId, loopId);
        if (!card) continue;
        const Json *run = json::member(*card, "run");
        const Json runMap = run && run->is_object() ? *run : Json::object();
        const Json *replySlots = json::member(runMap, "reply_slots");
        // The claim may be the run's current one, the one last reported, or a key among the reply
        // slots. Any of these shows that the report belongs to this account.
        if (json::text(runMap, "claim_id") == claimId || json::text(runMap, "reported_claim_id") == claimId ||
            (replySlots && replySlots->is_object() && replySlots->contains(toStd(claimId))))
            belonging << entry;
    }
    if (belonging.isEmpty() || account() != accountId) co_return;
    const QString file = outboxFile(accountId);
    // Read only after the last await. From here to the end nothing suspends, so neither file can
    // be changed by another coroutine on this thread between reading and writing.
    QList<Json> mine = readOutbox(file);
    for (const Json &entry : belonging) {
        const QString loopId = json::text(entry, "loop_id");
        const Json *entryBody = json::member(entry, "body");
        const QString claimId = entryBody ? json::text(*entryBody, "claim_id") : QString();
        const bool held = std::any_of(mine.begin(), mine.end(), [&](const Json &e) {
            const Json *b = json::member(e, "body");
            return json::text(e, "loop_id") == loopId && b && json::text(*b, "claim_id") == claimId;
        });
        // A report of the same run already in the account's outbox wins. The old copy isn't added,
        // yet it is still removed from the shared file below.
        if (held) continue;
        Json copy = entry;
        copy["account_id"] = toStd(accountId);
        // A new id lets this copy be settled on its own, whatever id the old entry carried.
        copy["report_id"] = toStd(nextReportId());
        mine << copy;
    }
    // The account's file is written before the shared one is trimmed, so a crash in between leaves
    // a report in both files rather than in neither.
    writeOutbox(file, mine);
    QList<Json> rest = readOutbox(legacyFile());
    rest.removeIf([&](const Json &e) {
        // Entries are compared by their full JSON text, so identical duplicates go together and an
        // entry that differs in any field stays.
        return std::any_of(belonging.begin(), belonging.end(), [&](const Json &b) { return b.dump() == e.dump(); });
    });
    writeOutbox(legacyFile(), rest);
}

} // namespace qh
