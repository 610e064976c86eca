#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include "features/main/model/chat_model.h"
#include "platform/json.h"

namespace qh {

// The avatar chat screen's registry controller: the open conversation, its messages and the
// busy flag. Still lacks its start-up loads, the legacy send and the storage queue.
class SchatBotController : public QObject {
    Q_OBJECT
public:
    explicit SchatBotController(QObject *parent = nullptr);
    ~SchatBotController() override;

    std::optional<QString> conversationId;
    // Oldest first.
    QList<chat_model::Message> messages;
    // One map per message: "content", "role", "time", "senderId".
    QList<Json> chatHistory;
    bool isLoading = false;

    // Forgets the open conversation: its id, its messages and which of them were stored.
    void clearConversationState();

    const QSet<QString> &savedMessageKeys() const { return _savedMessageKeys; }
    void markMessageSaved(const QString &key) { _savedMessageKeys.insert(key); }

signals:
    void updated();

private:
    // role + "_" + time of the messages already stored.
    QSet<QString> _savedMessageKeys;
};

} // namespace qh
