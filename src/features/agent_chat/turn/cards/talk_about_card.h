#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

struct ActionRequiredItem;

// Talking with the agent about an item instead of deciding at once: the server's thread for
// the item is opened in the agent chat, and the sheet it was asked from closes.
class TalkAboutCard {
public:
    TalkAboutCard() = delete;

    struct Target {
        QString kind;
        QString id;
        bool operator==(const Target &) const = default;
    };
    // ("approval", event id) when the item has one, else ("post_draft", its review id).
    static Target talkTargetFor(const ActionRequiredItem &item);

    // The agent chat's side, registered by the chat at start-up.
    struct Chat {
        std::function<QCoro::Task<>(QString conversationId)> openThread;
        // Once the chat has settled on the thread: the caret goes to the composer.
        std::function<void(QString conversationId)> settle;
    };
    // The ways out; an empty member keeps the built-in one.
    struct Hooks {
        std::function<QCoro::Task<std::optional<QString>>(QString id, QString kind)> threadFor;
        std::function<void(QString text)> snack;
        std::function<void()> closeSheet;
        std::function<QCoro::Task<>(QString conversationId)> openThread;
        std::function<void(QString conversationId)> settle;
    };

    // Completes once the chat is open or the attempt failed. A call while another runs is
    // ignored. closeSheet / inSheet: the sheet on top closes once the thread is known.
    static QCoro::Task<> talkAboutCard(QString id, QString kind, bool closeSheet = false, bool inSheet = false, Hooks hooks = {});
    static bool opening();
};

} // namespace qh
