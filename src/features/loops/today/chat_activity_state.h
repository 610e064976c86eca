#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "services/loops/model/activity_snapshot.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

class ActivityLight;

// What one chat is doing, for the marks other screens put before a chat's title: the shared
// activity light's word while it runs, else working for a chat with a live run.
class ChatActivityState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int waitingChats READ waitingChats NOTIFY changed)
public:
    explicit ChatActivityState(QObject *parent = nullptr);
    static ChatActivityState *create(QQmlEngine *, QJSEngine *) { return new ChatActivityState; }

    static std::optional<ChatActivity> of(const QString &chatId);
    // How many chats wait on the person; 0 while the light is not running.
    static int waitingChats();
    // The light while it may be held, else none.
    static ActivityLight *_light();

    // "waiting", "problem", "working", or empty for none.
    Q_INVOKABLE static QString markOf(const QString &chatId);
    // The mark's tooltip and screen-reader label.
    Q_INVOKABLE static QString labelOf(const QString &mark);
    // "Waiting on you (3)".
    Q_INVOKABLE static QString chipText(int n);
    // What a screen reader says for the count pill: "3 waiting on you".
    Q_INVOKABLE static QString spokenCount(int n);

signals:
    // The light or the live runs changed: every mark reads again.
    void changed();
};

} // namespace qh
