#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "features/requests/request_card_controller.h"
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

// Where a gate's work opens: an avatar (optional) and the address.
struct GateOpenTarget {
    std::optional<QString> avatarId;
    QString url;
    bool operator==(const GateOpenTarget &) const = default;
};

// The card of one server-held gate: the gate turned into a request, merged with its record,
// with the brief the person edits kept across redraws. It answers through the request's own
// channel; the running turn's gates are drawn by the turn box, which answers them itself.
class AgentFlowGateCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ eventMap WRITE setEventMap NOTIFY eventChanged)
    Q_PROPERTY(bool turnStopped READ turnStopped WRITE setTurnStopped NOTIFY eventChanged)
    Q_PROPERTY(qh::RequestCardController *card READ card CONSTANT)
    Q_PROPERTY(QString cardKey READ cardKey NOTIFY eventChanged)
public:
    using RecordFn = std::function<void(std::optional<Json>)>;
    using RecordSource = std::function<platform::Subscription(RecordFn)>;
    // Outside lookups the card needs, registered by start-up: a loop run's editor page (absent:
    // no loop target).
    struct Sources {
        std::function<QCoro::Task<std::optional<GateOpenTarget>>(QString uid, QString activityId)> loopEditor;
    };
    static Sources sources();

    explicit AgentFlowGateCardController(QObject *parent = nullptr);
    ~AgentFlowGateCardController() override;

    const Json &event() const { return _event; }
    void setEvent(Json gate);
    QVariantMap eventMap() const;
    void setEventMap(const QVariantMap &gate);
    bool turnStopped() const { return _turnStopped; }
    void setTurnStopped(bool stopped);
    // The record stream to follow in place of the approval's own watch.
    void setRecordSource(RecordSource source);

    RequestCardController *card() const { return _card; }
    // "gate_card_" + the request's key.
    QString cardKey() const;
    // The gate as drawn: stopped when its turn stopped, merged with the latest record.
    Json shownGate() const;
    std::optional<GateOpenTarget> openTarget() const { return _openTarget; }
    QString brief() const { return _brief.value_or(QString()); }
    void setBrief(const QString &text);

    // A gate still waiting whose turn stopped reads as stopped.
    static Json stoppedIfWaiting(const Json &gate, bool stopped);
    // Where the gate's work opens; none when it cannot be told.
    static QCoro::Task<std::optional<GateOpenTarget>> resolveOpenTarget(Json gate);

signals:
    void eventChanged();

private:
    void follow();
    void redraw();
    void resolveTarget();

    Json _event = Json::object();
    bool _hasEvent = false;
    bool _turnStopped = false;
    RecordSource _recordSource;
    bool _hasRecordSource = false;
    platform::Subscription _recordSub;
    QString _followedId;
    std::optional<Json> _record;
    std::optional<QString> _brief;
    std::optional<GateOpenTarget> _openTarget;
    bool _targetAsked = false;
    RequestCardController *_card;
};

} // namespace qh
