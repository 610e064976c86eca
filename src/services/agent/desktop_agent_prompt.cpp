/*
 * Assembles the messages that open a desktop turn: system prompt, earlier history, context notes
 * and the user's message with its attachments. _buildTranscript gathers the context through
 * optional callbacks in neighbours, awaiting them one after another, and writes to the transcript
 * only once all have answered. The lookups it awaits may be absent or fail with a standard
 * exception, in which case their part is left out and the turn goes on.
 */
#include <QDebug>
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/agent/agent_context_client.h"
#include "services/agent/desktop_agent_service.h"
#include "services/agent/local_agent_loop.h"

namespace qh {

namespace {

// A neighbour's text, empty when it has none or fails: no lookup may fail a turn.
QCoro::Task<QString> dprSafeText(std::function<QCoro::Task<QString>()> read, const char *what) {
    // An absent callback counts as nothing to say. read is taken by value, so the callable lives
    // in the coroutine frame for as long as the await lasts.
    if (!read) co_return QString();
    try {
        // Called inside the try because the callback may throw before it even returns a task.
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
    // Microseconds in base 36 keep the id short, using only digits and lower-case letters: 46656
    // would give "drun_1000".
    return QStringLiteral("drun_") + QString::number(platform::now().micros(), 36);
}

QString DesktopAgentService::_systemPrompt(const QSet<QString> &offeredTools, bool allowProseCompletion) const {
    Q_UNUSED(offeredTools)
    Q_UNUSED(allowProseCompletion)
    QString prompt = QStringLiteral(
        "You are the user's Quarnhold assistant — the same one they have on their phone, running here on their own "
        "computer. Be proactive and practical; where you cannot see something, ask rather than invent a memory.\n\n"
        "Be brief. The user is watching this happen and does not need it narrated.\n\n## Context for this turn\n");
    // Whatever is cached for the speaker, of any age: the prompt never waits for the network.
    const QString context = AgentContextClient::instance().cached(_speakerId());
    // The literal above ends with the context heading, so this text has to follow it directly.
    if (!context.isEmpty()) prompt += context;
    return prompt;
}

// Gives one line per attachment that has a URL, followed by advice on using them. Without such an
// attachment the result is empty, so the caller can append it to the message unconditionally.
QString DesktopAgentService::_attachmentBlock(const QList<Json> &attachments) {
    QStringList lines;
    for (const Json &a : attachments) {
        const QString url = json::text(a, "url").trimmed();
        if (url.isEmpty()) continue;
        // A missing type is shown as "file".
        const QString type = json::optText(json::present(a, "type")).value_or(QStringLiteral("file")).trimmed();
        const Json *metadata = json::object(json::member(a, "metadata"));
        QString name = json::string(a, "title").trimmed();
        // The title wins; the original file name from the metadata is only a fallback, and with
        // neither the filename part is left out.
        if (name.isEmpty() && metadata) name = json::string(*metadata, "original_filename").trimmed();
        QStringList parts{QStringLiteral("type: ") + type};
        if (!name.isEmpty()) parts << QStringLiteral("filename: ") + name;
        if (metadata) {
            const std::optional<double> size = json::optNumber(json::present(*metadata, "size_bytes"));
            // A missing or zero size is omitted rather than shown as 0. One MB is 1048576 bytes
            // here, so 1572864 prints as "1.5 MB".
            if (size && *size > 0)
                parts << QStringLiteral("size: ") + QString::number(*size / 1048576.0, 'f', 1) + QStringLiteral(" MB");
        }
        parts << QStringLiteral("URL: ") + url;
        lines << QStringLiteral("  - ") + parts.join(QStringLiteral(", "));
    }
    if (lines.isEmpty()) return {};
    return QStringLiteral("\n\n[Files attached to this message:\n") + lines.join(QLatin1Char('\n')) +
           QStringLiteral(
               "\nThese are real, fetchable URLs. You are running on the user's own machine with a shell and a disk, so "
               "you can download one and work on it directly (ffmpeg is the usual tool for video and audio). Do that "
               "rather than asking the user to describe or re-send the file. To CHANGE an attached picture (\"remove "
               "the bow, keep the rest\"), call image_generation with is_edit true and its URL in image_urls — the "
               "result comes back here as a new picture.]");
}

QCoro::Task<> DesktopAgentService::_buildTranscript(std::shared_ptr<Json> transcript, QString message,
                                                    SubmitOptions options) {
    // Keeps the service alive across the awaits below, which requires that it is owned by a
    // shared_ptr.
    auto self = shared_from_this();
    // Copied before the first await, so a later change of the loop's conversation does not affect
    // this turn's lookup.
    const QString conversation = _loop->conversationId;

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
    // The draft on the card moves to the front without appearing twice: ids a, b with card b
    // become b, a, and with card c they become c, a, b. This is why the card has to be read before
    // the drafts.
    if (card && json::string(*card, "kind") == QLatin1String("post_draft")) {
        const QString cardDraft = json::text(*card, "id");
        if (!cardDraft.isEmpty()) {
            draftIds.removeAll(cardDraft);
            draftIds.prepend(cardDraft);
        }
    }
    const auto draftRead = neighbours.draftContext;
    // The lambda holds its own copies of the callback and the ids, so it does not depend on
    // neighbours staying unchanged while the read runs.
    auto drafting = dprSafeText(draftRead ? std::function<QCoro::Task<QString>()>([draftRead, draftIds] {
                                    return draftRead(draftIds);
                                })
                                          : nullptr,
                                "draft context");
    const QString drafts = co_await drafting;
    // Called directly, not awaited, and given an empty optional when there is no card or its
    // lookup failed.
    const QString cardSection = neighbours.cardSection ? neighbours.cardSection(card) : QString();
    const auto devicesRead = neighbours.devicesLine;
    const bool typed = options.typedByPerson;
    auto listing = dprSafeText(devicesRead ? std::function<QCoro::Task<QString>()>([devicesRead, typed] {
                                   return devicesRead(typed);
                               })
                                           : nullptr,
                               "devices line");
    const QString devices = co_await listing;

    // No await follows from here on, so the messages are added in one go and no half-built
    // transcript is seen during a suspension.
    Json &t = *transcript;
    t.push_back(dprMessage("system", _systemPrompt(_offeredToolNames(options.allowProseCompletion),
                                                   options.allowProseCompletion)));
    for (const Json &m : options.history) t.push_back(m);
    // Added after the history, so the notes about the present stand next to the new message; empty
    // ones add no message.
    for (const QString &note : {devices, options.activityContext, drafts, cardSection}) {
        if (!note.isEmpty()) t.push_back(dprMessage("system", note));
    }
    Json user = dprMessage("user", message + _attachmentBlock(options.attachments));
    // Marks the message that opens this turn, setting it apart from the messages built above,
    // which carry only a role and content.
    user["turn_start"] = true;
    t.push_back(std::move(user));
}

} // namespace qh
