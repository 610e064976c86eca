/*
 * Loads a chat page's turns from its variant-map arguments into chat-model messages and into the
 * maps the view shows, one entry in each per turn, and holds the draft text, which is cleared on
 * close. Loading stops at the first unreadable turn; onInit logs the error and the page keeps the
 * turns before it.
 */
#include "features/onboarding/view/detail_chat_bot_controller.h"

#include <QDebug>
#include "platform/async/error_text.h"
#include "platform/registry/navigator.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

QVariantMap topArguments() {
    const platform::Page *top = platform::Navigator::instance().top();
    return top ? top->arguments.toMap() : QVariantMap();
}

QString turnText(const QVariantMap &turn, const QString &key) {
    const QVariant v = turn.value(key);
    // The type is checked instead of converted: the number 5 would otherwise pass as "5". A
    // missing key gives an invalid variant and throws as well.
    if (v.typeId() != QMetaType::QString) throw chat_model::ChatModelFormatError(("chat turn \"" + key + "\" is not text").toStdString());
    return v.toString();
}

} // namespace

DetailChatBotController::DetailChatBotController() : DetailChatBotController(topArguments()) {}

DetailChatBotController::DetailChatBotController(QVariantMap arguments) : _arguments(std::move(arguments)) {}

void DetailChatBotController::onInit() {
    try {
        getAllMessages();
    } catch (...) {
        qDebug().noquote() << "[DetailChat] unreadable chat turn: " + platform::errorText(std::current_exception());
    }
}

void DetailChatBotController::onClose() { setText(QString()); }

void DetailChatBotController::setText(const QString &text) {
    if (_text == text) return;
    _text = text;
    emit textChanged();
}

void DetailChatBotController::getAllMessages() {
    const QVariant chat = _arguments.value(QStringLiteral("chat"));
    if (!chat.isValid() || chat.isNull()) {
        _arguments.insert(QStringLiteral("chat"), QVariantList());
        return;
    }
    // A value that cannot be converted to a list gives an empty one, so no turns are added. An
    // item that is no map becomes an empty map and fails in turnText.
    for (const QVariant &item : chat.toList()) {
        const QVariantMap turn = item.toMap();
        // Both fields are read before either list is touched, so a failing turn leaves no half
        // entry.
        const QString content = turnText(turn, QStringLiteral("content"));
        const QString role = turnText(turn, QStringLiteral("role"));
        chat_model::Message message;
        message.content = content;
        message.role = role;
        // The time is that of loading, as only content and role are read from the turn.
        message.time = platform::text::isoLocal(platform::now());
        _messages << message;
        _chatMaps << QVariantMap{{QStringLiteral("content"), content}, {QStringLiteral("role"), role}};
        emit chatMapsChanged();
    }
}

} // namespace qh
