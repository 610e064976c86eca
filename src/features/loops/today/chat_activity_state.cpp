/*
 * Answers what a chat is doing and gives the words for it, from two sources. A started activity
 * light decides alone; until then a live run in AgentRunsWatcher counts as working. Changes of
 * either source come out as one signal, and nothing is cached, so each question reads the present
 * state. markOf turns the answer into a short key, and labelOf turns that key into text.
 */
#include "features/loops/today/chat_activity_state.h"

#include <QQmlEngine>
#include "features/loops/board/activity_light.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

ChatActivityState::ChatActivityState(QObject *parent) : QObject(parent) {
    connect(&ActivityLight::instance(), &ActivityLight::chatsChanged, this, &ChatActivityState::changed);
    connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, this, &ChatActivityState::changed);
}

ActivityLight *ChatActivityState::_light() {
    return ActivityLight::ready() ? &ActivityLight::instance() : nullptr;
}

std::optional<ChatActivity> ChatActivityState::of(const QString &chatId) {
    if (ActivityLight *light = _light(); light && light->started()) {
        const QHash<QString, ChatActivity> marks = light->chats();
        if (const auto it = marks.constFind(chatId); it != marks.constEnd()) return *it;
        // A started light has the last word: a chat it does not list gets no mark, even if the
        // runs watcher has it live.
        return std::nullopt;
    }
    if (AgentRunsWatcher::instance().isLive(chatId)) return ChatActivity::working;
    return std::nullopt;
}

int ChatActivityState::waitingChats() {
    ActivityLight *light = _light();
    // The 0 given without a started light also makes ChatsWaitingFilter::apply pass its lists
    // through whole.
    return light && light->started() ? light->chatsWaiting() : 0;
}

QString ChatActivityState::markOf(const QString &chatId) {
    const std::optional<ChatActivity> a = of(chatId);
    if (!a) return {};
    switch (*a) {
    case ChatActivity::waiting: return QStringLiteral("waiting");
    case ChatActivity::problem: return QStringLiteral("problem");
    case ChatActivity::working: return QStringLiteral("working");
    }
    return {};
}

QString ChatActivityState::labelOf(const QString &mark) {
    // The three marks take their words from different contract tables, and an unknown mark gives
    // an empty text.
    if (mark == QLatin1String("waiting")) return ActivityContract::group(QStringLiteral("waiting"), QStringLiteral("title"));
    if (mark == QLatin1String("problem")) return ActivityContract::requestKind(QStringLiteral("problem"));
    if (mark == QLatin1String("working")) return ActivityContract::status(QStringLiteral("working"));
    return {};
}

QString ChatActivityState::spokenCount(int n) { return ActivityContract::say(QStringLiteral("jump"), Json{{"n", n}}); }

QString ChatActivityState::chipText(int n) {
    return ActivityContract::say(QStringLiteral("waitingOnYouCount"), Json{{"n", n}});
}

} // namespace qh
