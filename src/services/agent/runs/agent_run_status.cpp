/*
 * Keeps one cloud document up to date while a turn runs: start writes it and sets a periodic
 * heartbeat, step updates its title and count, and finish stops the beat and deletes it. They
 * share _uid and _runId, which start sets and finish empties, so a step or beat outside that span
 * writes nothing. Readers judge a run by the age of its beat, so a run whose app died stops
 * counting even though its document remains. Cloud errors are logged and not passed on, so they do
 * not break the turn.
 */
#include "services/agent/runs/agent_run_status.h"
#include <QDebug>
#include <QSysInfo>
#include <chrono>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// Must stay well below kLiveForSeconds: with a beat every 5 seconds and a limit of 20, one late or
// lost beat does not make a running turn look dead.
constexpr auto kHeartbeat = std::chrono::seconds(5);
constexpr std::int64_t kLiveForSeconds = 20;
// Much longer than kLiveForSeconds, because a run that is merely silent can come back with its
// next beat, while a swept one is deleted.
constexpr std::int64_t kDeadAfterSeconds = 1800;
constexpr int kSweepBatch = 20;

QString base36(std::uint64_t n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    // Digits come out lowest first, hence the prepend: 71 gives "z" (35), then "1", so "1z". The
    // test is at the end so that 0 gives "0" and not an empty text.
    do {
        out.prepend(QLatin1Char(digits[n % 36]));
        n /= 36;
    } while (n);
    return out;
}

} // namespace

// The timer's callback holds a bare this, so it must not outlive the object.
AgentRunStatus::~AgentRunStatus() { _heartbeat.cancel(); }

QString AgentRunStatus::mintRunId() {
    const auto micros = platform::Clock::current().now().micros();
    // A clock before the epoch is clamped to 0, since a negative number would wrap to a huge one
    // when made unsigned.
    return QStringLiteral("run_") + base36(std::uint64_t(std::max<std::int64_t>(micros, 0)));
}

QString AgentRunStatus::cleanDeviceName(const QString &hostName) {
    const QString name = hostName.trimmed();
    const QString lower = name.toLower();
    // "LocalHost" and "localhost.localdomain" both give an empty name, while "localhost2" is kept.
    // Such names say nothing about which computer it is.
    if (lower == QLatin1String("localhost") || lower.startsWith(QLatin1String("localhost."))) return QString();
    return name;
}

QString AgentRunStatus::deviceName() { return cleanDeviceName(QSysInfo::machineHostName()); }

cloud::CollectionReference AgentRunStatus::collection(const QString &uid) {
    return AppCloud::db()->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("agent_runs"));
}

bool AgentRunStatus::isLive(const cloud::CloudMap &data) {
    if (data.value(QStringLiteral("state")).toString() == QLatin1String("done")) return false;
    const cloud::CloudValue beat = data.value(QStringLiteral("heartbeatAt"));
    // Without a timestamp the run counts as live, so a new document whose server time is still
    // pending is not hidden.
    if (beat.type() != cloud::CloudValue::Type::Timestamp) return true;
    // The beat is the server's time: read against the clock the computers agree on.
    const auto age = AppCloud::agreedNow().micros() - beat.toTimestamp().micros();
    // In microseconds: an age of exactly 20,000,000 is still live. A beat slightly ahead of the
    // agreed clock gives a negative age and is live too.
    return age <= kLiveForSeconds * 1'000'000;
}

QCoro::Task<> AgentRunStatus::start(QString conversationId, QString runId, QString uid) {
    if (uid.isEmpty() || conversationId.isEmpty() || !AppCloud::db()) co_return;
    _uid = uid;
    runId = runId.trimmed();
    _runId = runId.isEmpty() ? mintRunId() : runId;
    _lastTitle.clear();
    _steps = 0;
    // Not awaited, so that clearing old runs does not delay the first write.
    platform::fireAndForget(sweepDead(uid), QStringLiteral("[agent-run] sweep"));

    cloud::CloudMap doc;
    doc.insert(QStringLiteral("conversationId"), conversationId);
    doc.insert(QStringLiteral("runId"), *_runId);
    doc.insert(QStringLiteral("state"), QStringLiteral("running"));
    doc.insert(QStringLiteral("protocolVersion"), std::int64_t(2));
    doc.insert(QStringLiteral("phase"), QStringLiteral("running"));
    doc.insert(QStringLiteral("surface"), QStringLiteral("desktop"));
    doc.insert(QStringLiteral("device"), deviceName());
    doc.insert(QStringLiteral("writer"), QStringLiteral("app"));
    doc.insert(QStringLiteral("title"), QString());
    doc.insert(QStringLiteral("steps"), std::int64_t(0));
    doc.insert(QStringLiteral("agentId"), QStringLiteral("primary"));
    // The server fills in both times, so a wrong clock on this computer cannot make the run look
    // older or newer elsewhere.
    doc.insert(QStringLiteral("startedAt"), cloud::CloudValue::serverTimestamp());
    doc.insert(QStringLiteral("heartbeatAt"), cloud::CloudValue::serverTimestamp());
    co_await write(std::move(doc));

    // Cancelled first so that a second start leaves one timer running, not two.
    _heartbeat.cancel();
    _heartbeat = platform::Clock::current().periodic(std::chrono::duration_cast<platform::Micros>(kHeartbeat), [this] {
        cloud::CloudMap beat;
        beat.insert(QStringLiteral("heartbeatAt"), cloud::CloudValue::serverTimestamp());
        platform::fireAndForget(write(std::move(beat)), QStringLiteral("[agent-run] heartbeat"));
    });
}

QCoro::Task<> AgentRunStatus::step(QString label) {
    label = label.trimmed();
    // Counted even when nothing is written. For the labels "Read", "Read", "Write" the document
    // gets steps 1 and then 3.
    ++_steps;
    if (label.isEmpty() || label == _lastTitle) co_return;
    _lastTitle = label.left(120);
    cloud::CloudMap fields;
    fields.insert(QStringLiteral("title"), _lastTitle);
    fields.insert(QStringLiteral("steps"), std::int64_t(_steps));
    fields.insert(QStringLiteral("heartbeatAt"), cloud::CloudValue::serverTimestamp());
    co_await write(std::move(fields));
}

QCoro::Task<> AgentRunStatus::finish() {
    _heartbeat.cancel();
    // Both are emptied before the wait below, so a step or second finish arriving meanwhile does
    // nothing. A merge write started after the delete would create the document again.
    const auto uid = std::exchange(_uid, std::nullopt);
    const auto runId = std::exchange(_runId, std::nullopt);
    if (!uid || !runId || !AppCloud::db()) co_return;
    try {
        co_await collection(*uid).doc(*runId).remove();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[agent-run] delete failed:" << e.what();
    }
}

QCoro::Task<> AgentRunStatus::write(cloud::CloudMap fields) {
    if (!_uid || !_runId || !AppCloud::db()) co_return;
    // Copies: a later start may move the publisher on while this write is in flight.
    const QString uid = *_uid;
    const QString runId = *_runId;
    try {
        // Merging lets a beat send its one field without wiping the title, state and the rest.
        const cloud::SetOptions merge{true};
        co_await collection(uid).doc(runId).set(std::move(fields), merge);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[agent-run] write failed:" << e.what();
    }
}

QCoro::Task<> AgentRunStatus::sweepDead(QString uid) {
    try {
        const auto cutoff = platform::Timestamp::fromMicros(AppCloud::agreedNow().micros() - kDeadAfterSeconds * 1'000'000);
        // At most kSweepBatch documents go per start; what remains is left for later starts.
        const auto query = collection(uid).where(QStringLiteral("heartbeatAt"), QStringLiteral("<"), cloud::CloudValue(cutoff)).limit(kSweepBatch);
        const cloud::QuerySnapshot dead = co_await query.get();
        for (const cloud::DocumentSnapshot &doc : dead.docs()) co_await doc.reference().remove();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[agent-run] sweep failed:" << e.what();
    }
}

} // namespace qh
