#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include "features/loops/today/chat_activity_state.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// One switch for the whole application that narrows every list of chats passed through apply
// to the chats that wait on the person. Off at start, never stored.
class ChatsWaitingFilter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY onChanged)
public:
    explicit ChatsWaitingFilter(QObject *parent);
    // The registered switch, registering a permanent one when none is there.
    static ChatsWaitingFilter &instance();
    static ChatsWaitingFilter *create(QQmlEngine *, QJSEngine *);

    bool on() const { return _on; }
    void setOn(bool on);
    Q_INVOKABLE void toggle() { setOn(!_on); }

    // The items whose chat waits, in their order, while the switch is on and some chat waits;
    // otherwise the list itself.
    template <class T, class IdOf>
    static QList<T> apply(const QList<T> &items, IdOf idOf) {
        if (!instance().on() || ChatActivityState::waitingChats() <= 0) return items;
        QList<T> kept;
        for (const T &item : items)
            if (ChatActivityState::of(idOf(item)) == ChatActivity::waiting) kept << item;
        return kept;
    }

signals:
    void onChanged();
    // What apply gives may have changed: the switch moved, or the chats' activity did while on.
    void listsChanged();

private:
    bool _on = false;
};

} // namespace qh
