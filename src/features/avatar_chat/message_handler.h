#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>

namespace qh {

class SchatBotController;

// Checks typed text before the assistant chat sends it. Holds no state.
class MessageHandler {
public:
    using SendOperation = std::function<QCoro::Task<>(QString text, SchatBotController &controller)>;
    using TypingCallback = std::function<void(bool typing)>;

    static MessageHandler &instance();

    // False for blank text, after telling the person with a toast.
    bool validateMessage(const QString &text);
    // Sends through `send` while the waiting row shows; a send already running drops this one.
    QCoro::Task<> handleMessageSendForChat(QString text, SchatBotController &controller, SendOperation send,
                                           TypingCallback typing);

private:
    MessageHandler() = default;
};

} // namespace qh
