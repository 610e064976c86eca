#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include "features/agent_chat/turn/steps/thread_server_cards_view.h"
#include "features/agent_chat/turn/steps/waiting_job_questions.h"

namespace qh {

class ActivityLight;
class Loop;

// The questions that background runs writing into the open thread wait on, each a gate card
// keyed "job_question_<card id>", from the activity light's waiting runs. Holds the light
// while it is on screen; draws nothing while the light is not ready.
class ThreadJobQuestionsView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY inputsChanged)
    Q_PROPERTY(QStringList drawn READ drawn WRITE setDrawn NOTIFY inputsChanged)
    Q_PROPERTY(qh::platform::KeyedListModelBase *cards READ cardsModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit ThreadJobQuestionsView(QObject *parent = nullptr);
    ~ThreadJobQuestionsView() override;

    // What the question finder reads of a waiting run's card.
    static WaitingCard waitingCardOf(const Loop &card);

    QString threadId() const { return _threadId; }
    void setThreadId(const QString &id);
    QStringList drawn() const { return QStringList(_drawn.begin(), _drawn.end()); }
    void setDrawn(const QStringList &ids);
    platform::KeyedListModelBase *cardsModel() { return &_cards; }
    int count() const { return _cards.count(); }

    // Another light than the app's one (tests).
    void setLight(ActivityLight *light);
    void classBegin() override {}
    void componentComplete() override;
    Q_INVOKABLE void redraw();

signals:
    void inputsChanged();
    void countChanged();

private:
    void hold(ActivityLight *light);

    QString _threadId;
    QSet<QString> _drawn;
    QPointer<ActivityLight> _light;
    bool _complete = false;
    platform::KeyedListModel<ThreadServerCardRow> _cards;
    QHash<QString, AgentFlowGateCardController *> _gates;
};

} // namespace qh
