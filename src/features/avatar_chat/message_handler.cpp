/*
 * Guards a send supplied by the caller: it checks the text, switches the typing state on, awaits
 * the send and switches it off. The controller is held by reference and must outlive the task.
 */
#include "features/avatar_chat/message_handler.h"

#include <QDebug>
#include "features/avatar_chat/schat_bot_controller.h"
#include "kit/controls/custom_toast.h"

namespace qh {

MessageHandler &MessageHandler::instance() {
    static MessageHandler _instance;
    return _instance;
}

bool MessageHandler::validateMessage(const QString &text) {
    if (!text.trimmed().isEmpty()) return true;
    showInfoToast(QStringLiteral("Please enter a message"));
    return false;
}

QCoro::Task<> MessageHandler::handleMessageSendForChat(QString text, SchatBotController &controller, SendOperation send,
                                                       TypingCallback typing) {
    // Validation comes first, so blank text shows its toast even during a send.
    if (!validateMessage(text) || controller.isLoading) co_return;
    typing(true);
    try {
        auto sending = send(text, controller);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error handling message send: ") + QString::fromUtf8(e.what());
    }
    typing(false);
}

} // namespace qh
