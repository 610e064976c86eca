#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the notification routing needs from the layers above it: the desktop shell's
// destinations, the agent chat, notices and the system's link opener. The application
// registers one at start-up (permanent); a missing member counts as "not available here".
struct NotificationRoutes {
    // Shows a shell destination by name ("journal", "agent", "music", "videoStudio",
    // "reminders", "notifications", "scheduler"); false when no desktop shell took it.
    std::function<bool(const QString &destination)> go;
    // The data of a pushed desktop notification by its frame id (null when not kept).
    std::function<Json(const QString &frameId)> dataForToast;
    // Brings the full window back.
    std::function<void()> surfaceWindow;
    // Loads a thread into the agent chat (after the agent destination is showing).
    std::function<QCoro::Task<>(QString conversationId, QString title)> loadConversation;
    // Starts a new thread whose first message is the assistant's.
    std::function<void(const QString &assistantText)> seedAgentChat;
    // Submits the person's next message to the open thread.
    std::function<void(const QString &text)> submitToAgentChat;
    // The agent chat drawer with an optional query, first assistant message and thread.
    std::function<bool(const QString &query, const QString &assistantText, const QString &conversationId)> openDrawer;
    // Shows a device ask that waits outside any thread in the agent chat, its card ready to
    // answer; false when no chat can show it.
    std::function<bool(const QString &askId)> openDeviceAsk;
    // Answers a device ask from its notification's Allow or Deny; false when it was not stored.
    std::function<QCoro::Task<bool>(QString askId, bool approve)> answerDeviceAsk;
    // A short notice at the top of the window.
    std::function<void(const QString &title, const QString &text)> showNotice;
    // Reads the agent's thread list again from the server (a thread was started elsewhere).
    std::function<QCoro::Task<>()> refreshThreads;
    // Hands a checked link to the system; false when it could not.
    std::function<bool(const QString &link)> openUrl;
    // The person's activity cards.
    std::function<QCoro::Task<bool>(QString loopId, int minutes)> snoozeLoop;
    std::function<QCoro::Task<bool>(QString loopId)> markLoopDone;
    std::function<QCoro::Task<bool>(QString title, QString note, int minutesFromNow)> createLoop;
    // Registers the avatar chat's controller when none is registered and clears its
    // conversation; throws when it cannot.
    std::function<void()> prepareAvatarChat;
    // Hands a notification's song to the music library already showing (its musicId and the
    // other arguments the phone's library page would be pushed with).
    std::function<void(const QVariantMap &arguments)> focusMusic;
    // Reloads the approvals board's pending items and focuses one.
    std::function<void(const QString &eventId, const QString &loopId, const QString &reviewId)> focusApproval;
    // Reloads the agent chat's pending approvals; the (event id, review id) of each. None when
    // there is no agent chat to ask.
    std::function<QCoro::Task<std::optional<QList<std::pair<QString, QString>>>>()> reloadApprovals;
};

} // namespace qh
