/*
 * Assembles the transcript that opens a turn, the JSON array the model loop then runs on.
 * _buildTranscript first awaits every lookup (open card, post drafts, devices line, skill index)
 * and only afterwards appends messages, so the array is filled in one stretch with no suspension
 * in between. The optional lookups go through callbacks in neighbours; one that is unset or throws
 * yields an empty text, and empty texts add no message. Run ids for turns whose caller gave none
 * are minted here too.
 */
#include <QDebug>
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/agent_context_client.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/system_prompt.h"

namespace qh {

namespace {

// A neighbour's text, empty when it has none or fails: no lookup may fail a turn.
QCoro::Task<QString> dprSafeText(std::function<QCoro::Task<QString>()> read, const char *what) {
    if (!read) co_return QString();
    try {
        // Both the call and the await sit inside the try, so an exception thrown before the first
        // suspension is caught as well as one from the finished read.
        auto reading = read();
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[DesktopAgent]" << what << "failed:" << e.what();
        co_return QString();
    }
}

Json dprMessage(const char *role, const QString &content) { return Json{{"role", role}, {"content", toStd(content)}}; }

} // namespace

QString DesktopAgentService::mintRunId() {
    // Microseconds in base 36 keep the id short: 1000000 would give "drun_lfls".
    return QStringLiteral("drun_") + QString::number(platform::now().micros(), 36);
}

QString DesktopAgentService::_systemPrompt(const QSet<QString> &offeredTools, bool allowProseCompletion) const {
    Q_UNUSED(allowProseCompletion)
    _prompt->agentId = agentId;
    // The prompt object outlives a single build, so agentId is written to it just before each one;
    // this const method therefore still changes what _prompt points to.
    return _prompt->build(offeredTools);
}

QString DesktopAgentService::_attachmentBlock(const QList<Json> &attachments) {
    Json list = Json::array();
    for (const Json &a : attachments) list.push_back(a);
    return SystemPrompt::attachmentBlock(list);
}

QCoro::Task<> DesktopAgentService::_buildTranscript(std::shared_ptr<Json> transcript, QString message,
                                                    SubmitOptions options) {
    // Holds the service across the awaits below, which use members after resuming.
    auto self = shared_from_this();
    const QString conversation = options.context.conversationId();

    // Stays empty when there is no lookup or it throws; cardSection is still called with the empty
    // value.
    std::optional<Json> card;
    if (neighbours.cardRefOf) {
        try {
            auto reading = neighbours.cardRefOf(conversation);
            card = co_await std::move(reading);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[DesktopAgent] card lookup failed:" << e.what();
        }
    }
    QStringList draftIds = options.postDraftIds;
    if (card && json::string(*card, "kind") == QLatin1String("post_draft")) {
        const QString cardDraft = json::text(*card, "id");
        if (!cardDraft.isEmpty()) {
            // Removing before prepending avoids a duplicate and puts the open card's draft first:
            // ids [a, b, c] with card b become [b, a, c].
            draftIds.removeAll(cardDraft);
            draftIds.prepend(cardDraft);
        }
    }
    const auto draftRead = neighbours.draftContext;
    auto drafting = dprSafeText(draftRead ? std::function<QCoro::Task<QString>()>([draftRead, draftIds] {
                                    return draftRead(draftIds);
                                })
                                          : nullptr,
                                "draft context");
    const QString drafts = co_await drafting;
    const QString cardSection = neighbours.cardSection ? neighbours.cardSection(card) : QString();
    const auto devicesRead = neighbours.devicesLine;
    const bool typed = options.typedByPerson;
    auto listing = dprSafeText(devicesRead ? std::function<QCoro::Task<QString>()>([devicesRead, typed] {
                                   return devicesRead(typed);
                               })
                                           : nullptr,
                               "devices line");
    const QString devices = co_await listing;

    // The skills as the folders hold them now: one added while this thread was open is listed.
    QCoro::Task<> indexing = _prompt->loadSkillIndex();
    co_await std::move(indexing);

    Json &t = *transcript;
    t.push_back(dprMessage("system", _systemPrompt(_offeredToolNames(options.allowProseCompletion),
                                                   options.allowProseCompletion)));
    for (const Json &m : options.history) t.push_back(m);
    // Notes follow the history and precede the user message, in exactly this order.
    for (const QString &note : {devices, options.activityContext, drafts, cardSection}) {
        if (!note.isEmpty()) t.push_back(dprMessage("system", note));
    }
    Json user = dprMessage("user", message + _attachmentBlock(options.attachments));
    // Marks where this turn begins, telling its user message apart from those in the history.
    user["turn_start"] = true;
    t.push_back(std::move(user));
}

} // namespace qh
