#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Where "agent_control" frames reach the chat controller of this computer.
class AgentRemoteControl {
public:
    AgentRemoteControl() = delete;
    using Handler = std::function<QCoro::Task<Json>(QString action, QString conversationId, QString message,
                                                    QString scope)>;

    // The chat controller sets its handler while it lives; the owner token lets it clear only
    // its own.
    static void setHandler(Handler handler, const void *owner);
    static void clearHandler(const void *owner);
    static bool hasHandler();

    static QCoro::Task<Json> handle(QString action, QString conversationId, QString message,
                                    QString scope = QStringLiteral("turn"));
    static QString deviceName();
};

} // namespace qh
