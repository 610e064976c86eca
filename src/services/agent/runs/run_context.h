#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <any>
#include <memory>
#include <optional>
#include <type_traits>

namespace qh::platform { class CancelSignal; }

namespace qh {

class RunFailureLedger;

// The run-scoped values of an agent run or tool step, passed explicitly down the call chain
// (coroutines interleave on one thread, so nothing ambient would hold). Immutable and cheap
// to copy; with...() gives a changed copy, so a step that goes on after its caller stopped
// waiting keeps the values it started with.
//
// Keys are the zq* names; later layers add their own values with with(key, value) and read
// them back with get<T>(key).
class RunContext {
public:
    static inline const QString kToolCancel = QStringLiteral("zqToolCancel");
    static inline const QString kRunFailureLedger = QStringLiteral("zqRunFailureLedger");
    static inline const QString kRunConversationId = QStringLiteral("zqRunConversationId");
    static inline const QString kRunAgentId = QStringLiteral("zqRunAgentId");
    static inline const QString kRunActivityId = QStringLiteral("zqRunActivityId");
    static inline const QString kRunClaimId = QStringLiteral("zqRunClaimId");
    static inline const QString kRunPersonAnswer = QStringLiteral("zqRunPersonAnswer");
    static inline const QString kRunNotifyOnly = QStringLiteral("zqRunNotifyOnly");
    static inline const QString kRunCardWords = QStringLiteral("zqRunCardWords");
    static inline const QString kRunBriefs = QStringLiteral("zqRunBriefs");
    static inline const QString kServerCallContext = QStringLiteral("zqServerCallContext");
    static inline const QString kApprovalRun = QStringLiteral("zqApprovalRun");
    static inline const QString kLinkedInSponsorTakeover = QStringLiteral("zqLinkedInSponsorTakeover");
    static inline const QString kApprovedScheduledPost = QStringLiteral("zqApprovedScheduledPost");
    static inline const QString kApprovedScheduledPostPayload = QStringLiteral("zqApprovedScheduledPostPayload");
    static inline const QString kInstallRun = QStringLiteral("zqInstallRun");
    static inline const QString kInstallLink = QStringLiteral("zqInstallLink");

    RunContext() = default;

    bool has(const QString &key) const { return _values.contains(key); }
    // The value under key when it holds a T, else null.
    template <typename T>
    const T *get(const QString &key) const {
        const auto it = _values.constFind(key);
        return it == _values.constEnd() ? nullptr : std::any_cast<T>(&*it);
    }
    // A copy with key set to value (a QString, bool, QStringList, shared_ptr, or a later
    // layer's own value type).
    template <typename T>
    RunContext with(const QString &key, T value) const {
        RunContext copy(*this);
        // Text is always held as QString, so string() and get<QString>() find it.
        if constexpr (std::is_convertible_v<T, QString> && !std::is_same_v<std::decay_t<T>, QString>)
            copy._values.insert(key, std::any(QString(value)));
        else
            copy._values.insert(key, std::any(std::move(value)));
        return copy;
    }
    RunContext without(const QString &key) const {
        RunContext copy(*this);
        copy._values.remove(key);
        return copy;
    }

    // The value as text when it is text, else the empty text.
    QString string(const QString &key) const;
    // The value as text when it is text (also when empty), else absent.
    std::optional<QString> text(const QString &key) const;
    // True only for the value true.
    bool flag(const QString &key) const;

    // zqToolCancel: the running step's token (a CancellationToken, StepCancelToken or
    // either-token), null outside a step.
    std::shared_ptr<platform::CancelSignal> toolCancel() const;
    RunContext withToolCancel(std::shared_ptr<platform::CancelSignal> token) const;

    // zqRunFailureLedger: null outside a claimed run.
    std::shared_ptr<RunFailureLedger> failureLedger() const;
    RunContext withFailureLedger(std::shared_ptr<RunFailureLedger> ledger) const;

    QString conversationId() const { return string(kRunConversationId); }
    RunContext withConversationId(const QString &id) const { return with(kRunConversationId, id); }
    QString agentId() const { return string(kRunAgentId); }
    RunContext withAgentId(const QString &id) const { return with(kRunAgentId, id); }
    // Absent when the run has no card; a card that is an empty text stays empty.
    std::optional<QString> activityId() const { return text(kRunActivityId); }
    RunContext withActivityId(const QString &id) const { return with(kRunActivityId, id); }
    QString claimId() const { return string(kRunClaimId); }
    RunContext withClaimId(const QString &id) const { return with(kRunClaimId, id); }
    QString personAnswer() const { return string(kRunPersonAnswer); }
    RunContext withPersonAnswer(const QString &answer) const { return with(kRunPersonAnswer, answer); }
    bool notifyOnly() const { return flag(kRunNotifyOnly); }
    RunContext withNotifyOnly(bool on) const { return with(kRunNotifyOnly, on); }
    QString cardWords() const { return string(kRunCardWords); }
    RunContext withCardWords(const QString &words) const { return with(kRunCardWords, words); }
    QStringList briefs() const;
    RunContext withBriefs(const QStringList &briefs) const { return with(kRunBriefs, briefs); }

private:
    // Implicitly shared: copies are a reference count until one of them changes.
    QHash<QString, std::any> _values;
};

} // namespace qh
