/*
 * Turns a thread's stored messages into the keyed rows that the view draws. setMessages() builds
 * one row per message through rowFor(), makes the keys unique and hands the whole list to the
 * keyed model. rowFor() sorts each message into agent, brief, system or person, and only person
 * rows get tiles, a bubble, actions and gaps. The static helpers keep no state, so a row depends
 * only on the message list, its index and whether older messages exist.
 */
#include "app/chat/chat_text_rules.h"
#include "features/main/view/search_agent/agent_chat_ui_elements.h"
#include "features/main/view/search_agent/chat_trim.h"
#include "features/main/view/search_agent/thread_rows_model.h"

namespace qh {

namespace {

// The prefix also matches "system:run_brief", so rowFor() must test for the brief before it uses
// this rule.
bool rowsIsSystemAuthor(const ChatRowMessage &m) { return ChatTrim::trim(m.author).startsWith(QLatin1String("system:")); }

// Still lacks the shared media address rule (resolveMediaUrl): web addresses with a host,
// never a path on this computer.
bool rowsShowableUrl(const QString &url) {
    // A leading slash is refused before the link check, which covers local paths such as
    // "/home/a.png" and also addresses without a scheme such as "//host/a.png".
    const QString t = ChatTrim::trim(url);
    return !t.startsWith(u'/') && AgentChatUIElements::isSafeLinkTarget(t);
}

} // namespace

QList<QByteArray> ThreadRow::roleNames() {
    // The order is a contract with value(): "shownText" is fourth here and is case 3 there. Adding
    // or moving a role means changing both. The id is not a role; it leaves the row through key().
    return {"kind", "index", "content", "shownText", "showBubble", "showActions", "stopped", "last", "timeMs", "tiles",
            "topGap", "bottomGap"};
}

QVariant ThreadRow::value(int position) const {
    switch (position) {
    case 0: return kind;
    case 1: return index;
    case 2: return content;
    case 3: return shownText;
    case 4: return showBubble;
    case 5: return showActions;
    case 6: return stopped;
    case 7: return last;
    case 8: return timeMs;
    case 9: return tiles;
    case 10: return topGap;
    case 11: return bottomGap;
    }
    return {};
}

ThreadRowsModel::ThreadRowsModel(QObject *parent)
    : QObject(parent), _rows(std::make_unique<platform::KeyedListModel<ThreadRow>>()) {}

QVariantList ThreadRowsModel::sentAttachmentTiles(const QVariantList &attachments) {
    QVariantList shown;
    for (const QVariant &a : attachments)
        if (!a.toMap().value(QStringLiteral("url")).toString().isEmpty()) shown.append(a);
    // Counted after attachments without an address are dropped: of three attachments with one
    // usable address, a single 264 by 200 tile remains, while two usable ones give 168 by 128
    // each.
    const bool one = shown.size() == 1;
    QVariantList tiles;
    for (const QVariant &v : shown) {
        const QVariantMap a = v.toMap();
        const QString type = a.value(QStringLiteral("type")).toString().toLower();
        const QString url = a.value(QStringLiteral("url")).toString();
        const QString thumb = a.value(QStringLiteral("thumbnail_url")).toString();
        QVariantMap tile{{QStringLiteral("width"), one ? 264 : 168},
                         {QStringLiteral("height"), one ? 200 : 128},
                         {QStringLiteral("url"), url},
                         {QStringLiteral("label"), type.toUpper()},
                         {QStringLiteral("icon"), type == QLatin1String("video")                                 ? QStringLiteral("film")
                                                  : type == QLatin1String("audio") || type == QLatin1String("music") ? QStringLiteral("music")
                                                                                                                  : QStringLiteral("clip")}};
        // A video becomes a poster only when its thumbnail can be shown; otherwise it falls to the
        // last branch and is drawn as a label reading "VIDEO" with the film icon.
        if (type == QLatin1String("video") && rowsShowableUrl(thumb)) {
            tile.insert(QStringLiteral("kind"), QStringLiteral("poster"));
            tile.insert(QStringLiteral("poster"), ChatTrim::trim(thumb));
            tile.insert(QStringLiteral("key"), QStringLiteral("sent_video_poster_") + url);
        } else if (type == QLatin1String("image")) {
            tile.insert(QStringLiteral("kind"), rowsShowableUrl(url) ? QStringLiteral("image") : QStringLiteral("unsupportedImage"));
        } else {
            tile.insert(QStringLiteral("kind"), QStringLiteral("label"));
        }
        tiles.append(tile);
    }
    return tiles;
}

ThreadRow ThreadRowsModel::rowFor(const QList<ChatRowMessage> &messages, int index, bool hasOlderMessages) {
    // The index must lie within the list, since at() does not accept others. Each early return
    // below leaves the remaining fields at their defaults, so agent, brief and system rows have no
    // bubble, actions, tiles or gaps.
    const ChatRowMessage &m = messages.at(index);
    ThreadRow r;
    r.index = index;
    r.content = m.content;
    r.last = index == messages.size() - 1;
    r.timeMs = m.timestamp ? m.timestamp->millis() : 0;
    if (m.role != QLatin1String("user")) {
        r.kind = QStringLiteral("agent");
        r.id = QStringLiteral("msg_") + m.id;
        r.stopped = !ChatTrim::trim(m.stopReason).isEmpty();
        return r;
    }
    if (m.author == QLatin1String("system:run_brief")) {
        r.kind = QStringLiteral("brief");
        r.id = QStringLiteral("brief_") + m.id;
        return r;
    }
    if (rowsIsSystemAuthor(m)) {
        r.kind = QStringLiteral("system");
        r.id = QStringLiteral("system_") + m.id;
        return r;
    }
    r.kind = QStringLiteral("person");
    r.id = QStringLiteral("msg_") + m.id;
    r.tiles = sentAttachmentTiles(m.attachments);
    // A message with only attachments gets no bubble, but one with neither text nor tiles keeps
    // it, so the row is not left blank.
    r.showBubble = !ChatTrim::trim(m.content).isEmpty() || r.tiles.isEmpty();
    r.shownText = spokenText(m.content);
    // The action row belongs to the person's latest message only.
    r.showActions = true;
    // Later system-authored messages are skipped although their role is "user": a person message
    // followed by an answer and a brief keeps its actions, and a further person message takes them
    // away.
    for (int j = index + 1; j < messages.size(); ++j) {
        const ChatRowMessage &later = messages.at(j);
        if (later.role == QLatin1String("user") && !rowsIsSystemAuthor(later)) r.showActions = false;
    }
    // The top gap applies to the thread's true beginning only; while older messages remain to be
    // loaded, the first row is not the beginning.
    r.topGap = index == 0 && !hasOlderMessages ? 24 : 0;
    r.bottomGap = r.showActions ? 4 : 24;
    return r;
}

std::optional<platform::Timestamp> ThreadRowsModel::turnStartFor(const QList<ChatRowMessage> &messages, int index) {
    // The search starts just before index and is clamped to the list: with 3 messages, index 10
    // starts at 2, and index 0 finds nothing. Only the role is compared, so system-authored "user"
    // messages count as well. The first match ends the search even if it has no timestamp.
    for (int i = std::min<int>(index, int(messages.size())) - 1; i >= 0; --i)
        if (messages.at(i).role == QLatin1String("user")) return messages.at(i).timestamp;
    return std::nullopt;
}

void ThreadRowsModel::setMessages(const QList<ChatRowMessage> &messages, bool hasOlderMessages) {
    std::vector<ThreadRow> rows;
    rows.reserve(size_t(messages.size()));
    QHash<QString, int> seen;
    for (int i = 0; i < messages.size(); ++i) {
        // Keys must differ for rows to be told apart. The count starts at 0 for a new key, so the
        // first "msg_a" stays as it is and the second becomes "msg_a#2"; messages without an id
        // give "msg_", then "msg_#2".
        ThreadRow r = rowFor(messages, i, hasOlderMessages);
        // A message stored without an id (or twice) still gets a row of its own.
        if (const int n = ++seen[r.id]; n > 1) r.id += u'#' + QString::number(n);
        rows.push_back(std::move(r));
    }
    _rows->replaceAll(std::move(rows));
}

} // namespace qh
