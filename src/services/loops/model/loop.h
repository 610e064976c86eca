#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// A stored card holds a value of the wrong type under a key that must have one type; the
// card is not built (the stream reading it reports the error).
class LoopTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace platform::cloud {
class QuerySnapshot;
}

// A card's run record as stored, and the texts and times the board reads of it: each is taken
// from the map once per record, since every card's words read the same few keys many times.
// Any write through it drops what was read. Reads like std::optional<Json>.
class CardRun {
public:
    using Time = std::optional<platform::Timestamp>;

    CardRun() = default;
    CardRun(std::nullopt_t) {}
    CardRun(Json map) : _map(std::move(map)) {}
    CardRun(std::optional<Json> map) : _map(std::move(map)) {}
    CardRun &operator=(std::nullopt_t) {
        reset();
        return *this;
    }
    CardRun &operator=(Json map) {
        _map = std::move(map);
        forget();
        return *this;
    }
    CardRun &operator=(std::optional<Json> map) {
        _map = std::move(map);
        forget();
        return *this;
    }

    explicit operator bool() const { return _map.has_value(); }
    bool has_value() const { return _map.has_value(); }
    const Json &operator*() const { return *_map; }
    const Json *operator->() const { return &*_map; }
    Json &operator*() {
        forget();
        return *_map;
    }
    Json *operator->() {
        forget();
        return &*_map;
    }
    Json value_or(const Json &fallback) const { return _map ? *_map : fallback; }
    void reset() {
        _map.reset();
        forget();
    }
    const std::optional<Json> &stored() const { return _map; }
    operator const std::optional<Json> &() const { return _map; }
    bool operator==(const CardRun &o) const { return _map == o._map; }

    // The record when it is a map, else an empty map.
    const Json &map() const;
    // A text of the record, trimmed; any other type reads as empty.
    QString text(const char *key) const;
    // The text form of any value (numbers too); empty when absent or null.
    QString form(const char *key) const;
    // A text value as it is stored, untrimmed; any other type reads as empty.
    QString string(const char *key) const;
    // A database timestamp or ISO-8601 text; else none.
    Time time(const char *key) const;
    // ISO-8601 text only (with its offset); else none.
    Time isoTime(const char *key) const;
    // "asked_options": its texts, trimmed, blanks left out.
    const QStringList &askedOptions() const;
    // text("status") and text("phase"), held apart: the board's rules ask them of every card
    // many times over.
    const QString &status() const;
    const QString &phase() const;
    // The same words read once as small codes, for the rules that test them on every card.
    enum class Status : std::uint8_t {
        none, queued, running, waitingForEditor, waitingForDesktop, needsInput, failed, abandoned, stopped, cancelled,
        other
    };
    Status statusWord() const {
        if (_status == unread) readWords();
        return Status(_status);
    }
    // The phase is empty, "waiting_for_user" or something else.
    enum class Phase : std::uint8_t { none, waitingForUser, other };
    Phase phaseWord() const {
        if (_status == unread) readWords();
        return Phase(_phase);
    }

private:
    struct Read;
    Read &read() const;
    void readWords() const;
    void forget() {
        _read.reset();
        _status = unread;
    }

    static constexpr std::uint8_t unread = 0xFF;
    std::optional<Json> _map;
    mutable std::shared_ptr<Read> _read;
    // Kept beside the record rather than with the other readings: the board tests them on
    // every card, over and over.
    mutable std::uint8_t _status = unread;
    mutable std::uint8_t _phase = 0;
};

// One activity card (users/{uid}/loops/{id}) and the readings of its run record. Treated as
// immutable once built: share it as LoopPtr.
class Loop {
public:
    using Time = std::optional<platform::Timestamp>;

    // Seconds after which an asked approval or gate question lapses (the instant included).
    static constexpr std::int64_t AskLapseSeconds = 86'400;
    static constexpr std::int64_t StaleRunSeconds = 240;
    static constexpr std::int64_t StalledEditorSeconds = 600;
    static constexpr std::int64_t QuietMcpSeconds = 900;

    // Builds the card field by field; throws LoopTypeError on a mistyped key.
    static Loop fromFirestore(const QString &documentId, const Json &data);
    // The whole document: "updated_at" is the time of writing, and so is "created_at" when
    // the card has none.
    Json toFirestore() const;

    struct Changes {
        std::optional<QString> text = std::nullopt;
        std::optional<Json> context = std::nullopt;
        std::optional<QString> kind = std::nullopt;
        std::optional<QString> note = std::nullopt;
        std::optional<QString> state = std::nullopt;
        std::optional<Json> run = std::nullopt;
    };
    Loop copyWith(const Changes &changes) const;
    // Equal values in every stored field; scalars first, collections last.
    bool sameContent(const Loop &other) const;
    // Structural equality: map key order does not matter, 1 equals 1.0.
    static bool deepEquals(const Json &a, const Json &b);

    // The life areas in the editor's order, and the hint phrase of each.
    static const QStringList &kinds();
    static std::optional<QString> hintOf(const QString &kind);

    // ---- the document ----
    QString id;
    QString text;
    Json context = Json::object();
    QString kind = QStringLiteral("reflect");
    QString note;
    QString state = QStringLiteral("committed");
    QString origin = QStringLiteral("manual");
    Time dueAt;
    Time nextFireAt;
    bool hasTime = false;
    QString repeatFreq = QStringLiteral("none");
    QList<int> repeatWeekdays;
    std::optional<int> repeatDay;
    std::optional<int> effortMin;
    std::optional<QString> sourceRef;
    std::optional<QString> conversationId;
    std::optional<double> sortOrder;
    Time createdAt;
    Time updatedAt;
    Time restoredAt;
    Time lastFiredAt;
    Time closedAt;
    Time lastDoneAt;
    std::optional<QString> lastDoneSource;
    std::optional<QString> columnId;
    std::optional<QString> assignee;
    std::optional<QString> avatarId;
    bool system = false;
    std::optional<QString> mediaType;
    bool filed = false;
    std::optional<Json> place;
    QList<Json> steps;
    QStringList bring;
    std::optional<Json> help;
    std::optional<Json> source;
    std::optional<Json> trigger;
    std::optional<Json> ask;
    std::optional<Json> agentTask;
    CardRun run;
    std::optional<QString> seriesLoopId;

    // ---- card readings ----
    bool isOpen() const { return isState("committed") || isState("proposed") || isState("scheduled"); }
    bool isDone() const { return isState("done"); }
    bool isDropped() const { return isState("dropped"); }
    bool isProposed() const { return isState("proposed"); }
    bool repeats() const { return repeatFreq != QLatin1String("none"); }
    bool isVirtual() const { return id.startsWith(QLatin1String("ar_")); }
    bool isAskCard() const { return origin == QLatin1String("ask"); }
    // The entry behind a "move:" or "journal:" reference; empty otherwise.
    QString journalEntryId() const;
    // year * 10000 + month * 100 + day of the local calendar date.
    static int dayKey(platform::Timestamp t);
    // A card due on a day without a time is late only from the next day on.
    bool isOverdueAt(platform::Timestamp now) const;
    bool isOverdue() const;
    // "idea", "draft", "intr", "story", "gate" or "question" when sourceRef begins with it and ":".
    std::optional<QString> approvalKind() const;
    std::optional<QString> approvalEventId() const;
    std::optional<QString> ideaEventId() const;
    // The context the views show: the stored context with the origin, avatar, run and task.
    Json displayContext() const;

    // ---- run readings (an absent run reads as the empty map; a mistyped value as empty) ----
    // camelCase name -> stored key of the run record.
    static const QHash<QString, QString> &runKeys();
    // The run record, or an empty map.
    const Json &runMap() const;
    std::optional<QString> runStatus() const;
    // The same, empty when there is none.
    const QString &runStatusText() const { return run.status(); }
    QString runPrompt() const;
    QString runModel() const;
    QString runResumeKind() const;
    QString runResumeWith() const;
    QString runParentRunId() const;
    QString runClaimId() const;
    QString runExecutorDevice() const;
    QString runLiveDetail() const;
    std::optional<QString> runAgentId() const;
    QString runEditorKey() const;
    QString runEditorNoun() const;
    QString runMcpClient() const;
    Time runQueuedAt() const;
    Time runStartedAt() const;
    Time runBeatAt() const;
    Time runAttemptStartedAt() const;
    std::optional<double> runProgress() const;
    std::optional<double> runCredits() const;
    QStringList runStages() const;
    int runStage() const;
    // runStage for a caller that already holds runStages().size().
    int runStageAmong(qsizetype stageCount) const;
    QList<Json> runGateQuestions() const;

    bool runActive() const;
    bool runOpen() const { return runActive() || runNeedsInput(); }
    bool runHasEditorResultsReady() const;
    bool runOwnedByEditor() const;
    // A run held on a computer's ask is waiting on the person, not working.
    bool runWorking() const { return isOpen() && runActive() && !runWaitsForEditorWindow() && !runHasComputerAsk(); }
    bool runFailed() const { return run.statusWord() == CardRun::Status::failed; }
    bool runStoppedByPerson() const;
    // The run ended because the person said no to every step it asked for: nothing was done.
    bool runDeclined() const;
    bool runMcpDriven() const;
    bool runDeadMcpHead() const;

    bool runIsStale(platform::Timestamp now) const;
    bool runStalled(platform::Timestamp now) const;
    bool runRetryAhead(platform::Timestamp now) const;
    bool runNeedsAttention(platform::Timestamp now) const;
    bool runEndedUnfinished(platform::Timestamp now) const { return runNeedsAttention(now) || runStoppedByPerson(); }
    bool runIsProblem(platform::Timestamp now) const;
    bool runWaitsOnYou(platform::Timestamp now) const;
    bool runMcpQuietAt(platform::Timestamp now) const;
    bool runWorkingAt(platform::Timestamp now) const;
    bool runPausedAt(platform::Timestamp now) const;
    bool isOverdueForDisplayAt(platform::Timestamp now) const;
    QString runPhase() const;
    QString runNeeds() const;
    QString runNeedsEventId() const;
    QString runNeedsApprovalId() const;
    QString runError() const;
    QString runDetail() const;
    std::optional<QString> runConversationId() const;
    QString runEditorUrl() const;
    Time runUpdatedAt() const;
    Time runFinishedAt() const;
    QStringList runAskedOptions() const;
    QList<Json> runPendingQuestions() const;
    // The events the run's pending questions wait on, while it waits on the person.
    QStringList runQueuedEventIds() const;
    Time runWaitingSince() const;

    bool runNeedsInput() const;
    // The board marked the run with a pending ask of one of the person's computers.
    bool runHasComputerAsk() const;
    bool runWasInterrupted() const;
    bool runNeedsDecision() const;
    bool runHasAnswerableApproval() const;
    bool runWaitsForEditorWindow() const;
    bool runAsksContinueHere() const;
    bool runApprovalLapsedAt(platform::Timestamp now) const;

    // "once", "run" or "no" for the asked option at index, or none.
    std::optional<QString> approvalValueAt(int index) const;

    // ---- questions of a run ----
    static Time askedAtOf(const Json &question);
    static bool gateLapsedAt(const Json &question, platform::Timestamp now);
    static std::optional<QString> gateValueAt(const Json &question, int index);
    // The registered contract's carry-on word, "Carry on" when it has none.
    static QString carryOnAnswer();

    // ---- readers shared with the board ----
    // A database timestamp, or ISO-8601 text (local time without an offset); else none.
    static Time _ts(const Json *value);
    // UTC ISO-8601 with milliseconds, and microseconds only when there are any.
    static std::optional<QString> _iso(const Time &t);
    static std::optional<QString> optionalText(const Json &map, const char *key);

private:
    // state == word, inlined: the word is plain ASCII.
    template <std::size_t N>
    bool isState(const char (&word)[N]) const {
        if (state.size() != qsizetype(N - 1)) return false;
        const QChar *d = state.constData();
        for (std::size_t i = 0; i + 1 < N; ++i)
            if (d[i].unicode() != char16_t(word[i])) return false;
        return true;
    }
};

using LoopPtr = std::shared_ptr<const Loop>;

// Turns the snapshots of one query into cards, building only the cards of documents that
// were added or changed; the others keep their objects, so views can skip them by identity.
// A document that cannot be read as a card is left out (its id logged once).
class LoopDocCache {
public:
    QList<LoopPtr> readSnapshot(const platform::cloud::QuerySnapshot &snapshot);

    template <typename Doc>
    QList<LoopPtr> read(const std::vector<Doc> &docs, const QSet<QString> &changedIds,
                        const std::function<QString(const Doc &)> &idOf, const std::function<Json(const Doc &)> &mapOf) {
        QHash<QString, LoopPtr> next;
        QList<LoopPtr> out;
        out.reserve(qsizetype(docs.size()));
        for (const Doc &doc : docs) {
            const QString id = idOf(doc);
            LoopPtr card;
            if (!changedIds.contains(id)) card = _cards.value(id);
            if (!card) card = build(id, [&] { return mapOf(doc); });
            if (!card) continue;
            next.insert(id, card);
            out << card;
        }
        _cards = std::move(next);
        return out;
    }

    qsizetype size() const { return _cards.size(); }

private:
    LoopPtr build(const QString &id, const std::function<Json()> &map);

    QHash<QString, LoopPtr> _cards;
    QSet<QString> _reportedBad;
};

} // namespace qh
