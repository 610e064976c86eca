#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include "features/main/model/chat_model.h"
#include "platform/registry/registry.h"

namespace qh {

// The analysis detail chat: the turns handed over in the route's arguments ("chat": a list of
// {"content", "role"} maps) as chat messages and as the maps the view lists. Reads the arguments
// once, so a new chat needs a new instance.
class DetailChatBotController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QVariantList chatMaps READ chatMaps NOTIFY chatMapsChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    // Takes the arguments of the page on top of the navigator.
    DetailChatBotController();
    explicit DetailChatBotController(QVariantMap arguments);

    void onInit() override;
    void onClose() override;

    // Fills the messages and maps from the arguments. Throws on a turn whose "content" or
    // "role" is not a text; the turns before it stay.
    void getAllMessages();

    const QVariantMap &arguments() const { return _arguments; }
    const QList<chat_model::Message> &messages() const { return _messages; }
    QVariantList chatMaps() const { return _chatMaps; }
    QString text() const { return _text; }
    void setText(const QString &text);

signals:
    void chatMapsChanged();
    void textChanged();

private:
    QVariantMap _arguments;
    QList<chat_model::Message> _messages;
    QVariantList _chatMaps;
    QString _text;
};

} // namespace qh
