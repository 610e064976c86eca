#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include "core/chat/chat_model.h"
#include "platform/json.h"
#include "platform/registry/registry.h"

namespace qh {

// The analysis detail chat: the turns handed to its page ({"chat": [{"content", "role"}…]})
// as chat-model messages and as the maps the page shows. It reads its arguments once, when it
// is made, so each chat page gets an instance of its own.
class DetailChatBotController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QVariantList chatMaps READ chatMaps NOTIFY chatMapsChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    // Takes the arguments of the page on top of the navigator.
    DetailChatBotController();
    explicit DetailChatBotController(Json arguments);

    void onInit() override;
    void onClose() override;

    // Fills messages and chatMaps from the arguments. Throws ChatModelFormatError at a turn
    // whose content or role is not a text; the turns before it stay.
    void getAllMessages();
    // One more turn, after those handed in: a question asked from the page and its answer.
    void appendTurn(const QString &role, const QString &content);

    const Json &arguments() const { return _arguments; }
    const QList<chat_model::Message> &messages() const { return _messages; }
    QVariantList chatMaps() const { return _chatMaps; }
    QString text() const { return _text; }
    void setText(const QString &text);

signals:
    void chatMapsChanged();
    void textChanged();

private:
    Json _arguments;
    QList<chat_model::Message> _messages;
    QString _text;
    QVariantList _chatMaps;
};

} // namespace qh
