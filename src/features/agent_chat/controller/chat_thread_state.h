#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

class EndHoldingPosition;
class SearchAgentController;

// The open thread as the chat's views bind it: which thread is open or opening, the title of a
// turn another computer runs in it, and the thread view's paging and end-holding. The
// controller owns it and keeps it current.
class ChatThreadState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("read it from the chat controller")
    Q_PROPERTY(QString currentConversationId READ currentConversationId NOTIFY changed)
    Q_PROPERTY(QString openingConversationId READ openingConversationId NOTIFY changed)
    Q_PROPERTY(QString remoteTurnTitle READ remoteTurnTitle NOTIFY changed)

public:
    explicit ChatThreadState(SearchAgentController *owner);

    QString currentConversationId() const;
    QString openingConversationId() const;
    QString remoteTurnTitle() const;

    // The thread view reached its oldest loaded message: the page before it loads, if any.
    Q_INVOKABLE void threadNearTop();
    // The thread views' scroll positions: while the one view holds its end, older pages keep
    // no reading anchor.
    Q_INVOKABLE void attachThreadPosition(qh::EndHoldingPosition *position);
    Q_INVOKABLE void detachThreadPosition(qh::EndHoldingPosition *position);

signals:
    void changed();
    // An older page started or finished loading: the view asks again if it still does not fill.
    void isLoadingOlderMessagesChanged();

private:
    QPointer<SearchAgentController> _owner;
};

} // namespace qh
