#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The optional parts of a ping.
struct UserPingExtras {
    std::optional<QString> agentId;
    // The thread the ping is about: opening the notification opens it.
    std::optional<QString> conversationId;
    bool ask = false;
    std::optional<QString> deviceApprovalId;
    std::optional<QString> loopId;
    QStringList options;
    std::optional<QString> replyLabel;
};


// Asks the product server to push a notification to the person's phone, and says whether a
// device was reached so the caller can tell the model or fall back. Never throws: every
// failure is an answer with "ok" false and a sentence for the model.
class UserPing {
public:
    UserPing() = delete;

    using Extras = UserPingExtras;

    // Without an agent id the ping names the registered AgentsSeen's primary profile (none: null).
    static QCoro::Task<Json> send(QString title, QString body, QString route = {}, Extras extras = {});

    // Longer texts keep (limit - 1) characters, less trailing white space, and "…".
    static QString _clip(const QString &text, int limit);
};

} // namespace qh
