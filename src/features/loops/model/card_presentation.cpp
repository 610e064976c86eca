/*
 * Works out two things about a card from its Loop readings: the label of the editor button and
 * whether the card may be archived or already is. The functions keep no state and change nothing,
 * so the answers hold for the card as it was passed in.
 */
#include "features/loops/model/card_presentation.h"

#include <QUrl>
#include <QUrlQuery>
#include "features/loops/model/loop.h"
#include "platform/json_fields.h"

namespace qh {

QString CardPresentation::editorLabel(const Loop &card) {
    const Json &run = card.runMap();
    // A key that is present but null stops the fallback to agent_id: the id is then empty and the
    // address below decides.
    const Json *agent = json::member(run, "editor_agent_id");
    if (!agent) agent = json::member(run, "agent_id");
    const QString id = agent && !agent->is_null() ? json::text(agent) : QString();
    if (id == QLatin1String("music")) return QStringLiteral("Open music");
    if (id == QLatin1String("studio") || id == QLatin1String("video")) return QStringLiteral("Open video");
    if (id == QLatin1String("board")) return QStringLiteral("Open board");
    if (id == QLatin1String("image")) return QStringLiteral("Open image");

    const QUrl url(card.runEditorUrl(), QUrl::StrictMode);
    if (url.isValid()) {
        const QUrlQuery query(url);
        // The mode is looked at ahead of the path, so mode=music wins even when the path contains
        // "/video".
        if (query.hasQueryItem(QStringLiteral("fromSceneList")))
            return query.queryItemValue(QStringLiteral("mode")) == QLatin1String("music") ? QStringLiteral("Open music")
                                                                                           : QStringLiteral("Open video");
        // Tested in this order, so "/board/image/3" gives "Open board".
        const QString path = url.path().toLower();
        if (path.contains(QLatin1String("/board"))) return QStringLiteral("Open board");
        if (path.contains(QLatin1String("/image"))) return QStringLiteral("Open image");
        if (path.contains(QLatin1String("/video")) || path.contains(QLatin1String("/openreel"))) return QStringLiteral("Open video");
        if (path.contains(QLatin1String("/music"))) return QStringLiteral("Open music");
    }
    return QStringLiteral("Open editor");
}

// The first reason that applies is returned. A schedule or an approval event blocks an open card
// but not a done one.
QString CardPresentation::archiveBlockReason(const Loop &card) {
    if (card.isVirtual()) return QStringLiteral("Review this request before archiving.");
    if (card.runActive()) return QStringLiteral("Stop the task before archiving.");
    if (card.runNeedsDecision()) return QStringLiteral("Answer this request before archiving.");
    if (card.nextFireAt && !card.isDone()) return QStringLiteral("Remove the schedule before archiving.");
    if (card.approvalEventId() && !card.isDone()) return QStringLiteral("Review or dismiss this request first.");
    return {};
}

bool CardPresentation::isArchived(const Loop &card) {
    return card.filed && !card.runActive() && !card.runNeedsDecision();
}

} // namespace qh
