#include "services/agent/runs/server_call_context.h"
#include <QRegularExpression>
#include "services/agent/runs/run_context.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

namespace {

constexpr qsizetype kPartMax = 64;
constexpr qsizetype kCapped = 2000;
constexpr qsizetype kLastMessages = 12;

} // namespace

std::shared_ptr<const ServerCallContext> ServerCallContext::current(const RunContext &context) {
    const auto *installed = context.get<std::shared_ptr<const ServerCallContext>>(RunContext::kServerCallContext);
    return installed ? *installed : nullptr;
}

RunContext ServerCallContext::installedIn(const RunContext &context, std::shared_ptr<const ServerCallContext> call) {
    return context.with(RunContext::kServerCallContext, std::move(call));
}

QString ServerCallContext::part(const QString &text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
            kept.append(c);
    }
    return kept.size() > kPartMax ? kept.right(kPartMax) : kept;
}

QString ServerCallContext::turnJobId(const QString &conversationId, const QString &turnId) {
    const QString conversation = part(conversationId);
    const QString turn = part(turnId);
    if (conversation.isEmpty() || turn.isEmpty()) return {};
    return QStringLiteral("turn_") + conversation + QLatin1Char('_') + turn;
}

QString ServerCallContext::jobId() const { return jobIdOf(_v.activityId, _v.conversationId, _v.turnId); }

QString ServerCallContext::jobIdOf(const QString &activityId, const QString &conversationId, const QString &turnId) {
    const QString activity = activityId.trimmed();
    return activity.isEmpty() ? turnJobId(conversationId, turnId) : activity;
}

QString ServerCallContext::_capped(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.size() > kCapped ? trimmed.left(kCapped) : trimmed;
}

QStringList ServerCallContext::lastMessages() const {
    const auto &all = _v.intentMessages;
    return all.size() <= kLastMessages ? all : all.mid(all.size() - kLastMessages);
}

Json ServerCallContext::fields(const QString &jobKey) const {
    Json out = Json::object();
    const QString job = jobId();
    if (!job.isEmpty()) out[toStd(jobKey)] = toStd(job);
    if (_v.untrusted) out["untrusted"] = true;
    if (_v.notifyOnly) out["notify_only"] = true;
    if (!_v.notifyOnly) {
        const QString answer = _capped(_v.personAnswer);
        if (!answer.isEmpty()) out["person_answer"] = toStd(answer);
        const QString message = _capped(_v.personMessage);
        if (!message.isEmpty()) out["person_message"] = toStd(message);
    }
    const QStringList messages = lastMessages();
    if (!messages.isEmpty()) {
        Json list = Json::array();
        for (const QString &m : messages) list.push_back(toStd(m));
        out["intent_messages"] = std::move(list);
    }
    if (!_v.conversationId.isEmpty()) out["conversation_id"] = toStd(_v.conversationId);
    return out;
}

std::optional<QString> loopIdOfThread(const QString &threadId) {
    static const QRegularExpression pattern(
        QStringLiteral("\\Achat_run_(lp_[A-Za-z0-9_-]+?)(?:_[0-9]{8}T[0-9]{4})?\\z"));
    const auto match = pattern.match(threadId);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

ServerCallContext serverCallContextFor(const DeviceTools &tools, const RunContext &context) {
    const QString conversationId = context.conversationId();
    const bool claimed = DeviceTools::inClaimedTurn(context);
    // A run card that is set but empty stays empty: the thread's loop id is only a stand-in
    // for a run with no card at all.
    const std::optional<QString> card = context.activityId();
    return ServerCallContext({
        .conversationId = conversationId,
        .turnId = tools.runStamp(),
        .activityId = card ? *card : loopIdOfThread(conversationId).value_or(QString()),
        .untrusted = tools.outsideWordsSeen,
        .intentMessages = tools.personsMessages(),
        .notifyOnly = DeviceTools::notifyOnlyTurn(context),
        .personAnswer = claimed ? DeviceTools::claimedTurnAnswer(context) : QString(),
        .personMessage = claimed ? QString() : tools.personMessage(),
    });
}

} // namespace qh
