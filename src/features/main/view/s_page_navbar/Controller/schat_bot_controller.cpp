#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"

#include <QDebug>

namespace qh {

SchatBotController::SchatBotController(QObject *parent) : QObject(parent) {}
SchatBotController::~SchatBotController() = default;

void SchatBotController::clearConversationState() {
    qDebug().noquote() << "🧹 [CLEAR STATE] Clearing all conversation state silently";
    conversationId.reset();
    messages.clear();
    chatHistory.clear();
    _savedMessageKeys.clear();
    emit updated();
    qDebug().noquote() << "🧹 [CLEAR STATE] All state cleared";
}

} // namespace qh
