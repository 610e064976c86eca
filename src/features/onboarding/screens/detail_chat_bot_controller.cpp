/*
 * Turns the page's JSON arguments into two parallel lists, the messages and the maps for the view,
 * and keeps the draft text. onInit loads the turns handed in; appendTurn adds later ones to both
 * lists but leaves the arguments as they were. The two lists must stay the same length and in the
 * same order.
 */
#include "features/onboarding/screens/detail_chat_bot_controller.h"

#include <QDebug>
#include <QJsonDocument>
#include "platform/registry/navigator.h"

namespace qh {

namespace {

Json topArguments() {
    const platform::Page *top = platform::Navigator::instance().top();
    if (!top || !top->arguments.isValid()) return Json::object();
    const Json args = parseJson(QJsonDocument::fromVariant(top->arguments).toJson(QJsonDocument::Compact));
    return args.is_object() ? args : Json::object();
}

} // namespace

DetailChatBotController::DetailChatBotController() : DetailChatBotController(topArguments()) {}

// Anything but an object becomes an empty one, since the lookups and the write to "chat" need an
// object.
DetailChatBotController::DetailChatBotController(Json arguments)
    : _arguments(arguments.is_object() ? std::move(arguments) : Json::object()) {}

void DetailChatBotController::onInit() {
    try {
        getAllMessages();
    } catch (const chat_model::ChatModelFormatError &e) {
        qDebug().noquote() << "[detail-chat] a turn could not be read:" << e.what();
    }
}

void DetailChatBotController::onClose() { setText({}); }

// Appends without clearing, so a second call after onInit would repeat the turns.
void DetailChatBotController::getAllMessages() {
    const auto chat = _arguments.find("chat");
    if (chat == _arguments.end() || chat->is_null()) {
        _arguments["chat"] = Json::array();
        return;
    }
    if (!chat->is_array()) return;
    for (const Json &turn : *chat) {
        // A missing field is passed on as null and a turn that is not an object as an empty
        // object, which leaves it to fromMap to reject them.
        const Json fields = turn.is_object() ? Json{{"content", turn.value("content", Json())}, {"role", turn.value("role", Json())}}
                                             : Json::object();
        // Parsed before either list grows, so a turn that throws leaves both lists equally long.
        // The signal goes out for each turn, so those read before the failure are already
        // announced.
        chat_model::Message message = chat_model::Message::fromMap(fields);
        _chatMaps.append(QVariantMap{{QStringLiteral("content"), message.content}, {QStringLiteral("role"), message.role}});
        _messages.append(std::move(message));
        emit chatMapsChanged();
    }
}

void DetailChatBotController::appendTurn(const QString &role, const QString &content) {
    _messages.append(chat_model::Message::fromMap(Json{{"content", toStd(content)}, {"role", toStd(role)}}));
    _chatMaps.append(QVariantMap{{QStringLiteral("content"), content}, {QStringLiteral("role"), role}});
    emit chatMapsChanged();
}

void DetailChatBotController::setText(const QString &text) {
    if (_text == text) return;
    _text = text;
    emit textChanged();
}

} // namespace qh
