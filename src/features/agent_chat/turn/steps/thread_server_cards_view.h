#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include "features/agent_chat/turn/cards/agent_flow_gate_card.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/models/keyed_list_model.h"

namespace qh {

// One server-held approval drawn in a thread: its identity key and its gate card.
struct ThreadServerCardRow {
    QString cardKey;
    QPointer<AgentFlowGateCardController> gate;

    QString key() const { return cardKey; }
    static QList<QByteArray> roleNames() { return {"cardKey", "gate"}; }
    QVariant value(int position) const {
        if (position == 0) return cardKey;
        return QVariant::fromValue(gate.data());
    }
    bool operator==(const ThreadServerCardRow &) const = default;
};

// The approvals the server holds for one thread (and the thread's standing-permission cards),
// limited to one turn's window, each a gate card that follows its record. A settled record
// shows only when this sign-in drew it waiting before.
class ThreadServerCardsView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY inputsChanged)
    Q_PROPERTY(bool waitingOnly READ waitingOnly WRITE setWaitingOnly NOTIFY inputsChanged)
    Q_PROPERTY(QVariant after READ after WRITE setAfter NOTIFY inputsChanged)
    Q_PROPERTY(QVariant before READ before WRITE setBefore NOTIFY inputsChanged)
    Q_PROPERTY(QStringList drawn READ drawn WRITE setDrawn NOTIFY inputsChanged)
    // The thread's standing-permission records (StandingPermissionCards.recordsOf).
    Q_PROPERTY(QVariantList records READ recordsList WRITE setRecordsList NOTIFY inputsChanged)
    Q_PROPERTY(qh::platform::KeyedListModelBase *cards READ cardsModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    struct Options {
        QString threadId;
        bool waitingOnly = false;
        std::optional<QDateTime> after;
        std::optional<QDateTime> before;
        QSet<QString> drawn;
    };
    struct Row {
        QString id;
        Json gate;
        std::optional<QDateTime> at;
    };
    // The rows of one build, oldest first (no time last); marks the waiting ones seen.
    static QList<Row> rowsOf(const QList<Json> &delivered, const QList<Json> &extra, const Options &options,
                             const QDateTime &now);

    explicit ThreadServerCardsView(QObject *parent = nullptr);
    ~ThreadServerCardsView() override;

    QString threadId() const { return _options.threadId; }
    void setThreadId(const QString &id);
    bool waitingOnly() const { return _options.waitingOnly; }
    void setWaitingOnly(bool on);
    QVariant after() const { return _after; }
    void setAfter(const QVariant &at);
    QVariant before() const { return _before; }
    void setBefore(const QVariant &at);
    QStringList drawn() const { return QStringList(_options.drawn.begin(), _options.drawn.end()); }
    void setDrawn(const QStringList &ids);
    // Records shown with the thread's own (its standing-permission cards).
    void setRecords(const QList<Json> &records);
    QVariantList recordsList() const;
    void setRecordsList(const QVariantList &records);

    platform::KeyedListModelBase *cardsModel() { return &_cards; }
    const platform::KeyedListModel<ThreadServerCardRow> &cards() const { return _cards; }
    int count() const { return _cards.count(); }

    void open();
    Q_INVOKABLE void redraw();
    void classBegin() override {}
    void componentComplete() override { open(); }

signals:
    void inputsChanged();
    void countChanged();

private:
    void reopen();
    void deliver(const QList<Json> &records);
    platform::Subscription listen(const QString &id, AgentFlowGateCardController::RecordFn fn);

    Options _options;
    QVariant _after;
    QVariant _before;
    QList<Json> _extra;
    bool _opened = false;
    std::optional<QList<Json>> _delivered;
    platform::Subscription _stream;
    quint64 _generation = 0;
    platform::KeyedListModel<ThreadServerCardRow> _cards;
    QHash<QString, AgentFlowGateCardController *> _gates;
    QHash<QString, AgentFlowGateCardController::RecordFn> _listeners;
};

} // namespace qh
