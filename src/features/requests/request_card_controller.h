#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "features/requests/request_model.h"
#include "platform/time/clock.h"

namespace qh {

// The running state of one request card: what the card adds on top of the request its
// source gives (sending, answered, undelivered, lapsed), the press and typed-reply flows,
// and the 20 s tick that keeps the age and lapse words current. The view lays it out.
class RequestCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view that owns the request")
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
    Q_PROPERTY(QStringList bodyLines READ bodyLines NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(bool hasTyped READ hasTyped NOTIFY changed)
    Q_PROPERTY(QString typedHint READ typedHint NOTIFY changed)
    Q_PROPERTY(QString typedSendLabel READ typedSendLabel NOTIFY changed)
    Q_PROPERTY(int state READ stateIndex NOTIFY changed)
    Q_PROPERTY(bool settled READ settled NOTIFY changed)
    Q_PROPERTY(QString sendingValue READ sendingValue NOTIFY changed)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(QString settledLine READ settledLine NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(bool showAll READ showAll WRITE setShowAll NOTIFY changed)
public:
    static constexpr std::chrono::seconds TickInterval{20};
    static inline const QString TypedValue = QStringLiteral("__typed");

    using AnswerHandler = std::function<QCoro::Task<bool>(RequestButton button, std::optional<QString> words)>;
    using TypedHandler = std::function<QCoro::Task<bool>(QString text)>;

    explicit RequestCardController(QObject *parent = nullptr);
    ~RequestCardController() override;

    // A new request from the maker. A new id starts clean; the same id keeps a pending answer.
    void setRequest(const RequestModel &request);
    const RequestModel &request() const { return _request; }
    void setSize(RequestSize size) { _size = size; }
    void setOnAnswer(AnswerHandler handler) { _onAnswer = std::move(handler); }
    void setOnTyped(TypedHandler handler) { _onTyped = std::move(handler); }
    void setOnOpen(std::function<void()> handler) { _onOpen = std::move(handler); }
    void setOnLink(std::function<void(QString)> handler) { _onLink = std::move(handler); }
    // A fixed clock reading for the card; the platform clock when absent.
    void setNow(std::optional<QDateTime> now) { _fixedNow = std::move(now); }

    // The request to draw.
    RequestModel effective() const;
    bool settled() const { return effective().settled(); }
    int stateIndex() const { return static_cast<int>(effective().state); }
    QString sendingValue() const { return _sending; }
    // The error line of an undelivered answer; empty otherwise.
    QString errorLine() const;
    QString metaLine() const;
    QString settledLine() const;
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    bool showAll() const { return _showAll; }
    void setShowAll(bool showAll);
    bool ticking() const { return _tick.isActive(); }

    // What the view shows of the effective request.
    QString headline() const { return Requests::headline(effective()); }
    QString reason() const { return effective().reason; }
    QString kindLabel() const;
    QString notice() const { return effective().notice; }
    QString footnote() const;
    QStringList bodyLines() const;
    // One map per button: value, label, role (name), disabled, busy.
    QVariantList buttons() const;
    bool hasTyped() const { return effective().typed.has_value(); }
    QString typedHint() const { return hasTyped() ? effective().typed->hint : QString(); }
    QString typedSendLabel() const { return hasTyped() ? effective().typed->sendLabel : QString(); }

    // The view's actions; the answers run on their own and report through changed().
    Q_INVOKABLE void pressButton(int index);
    Q_INVOKABLE void sendTypedReply(const QString &text);

    // The current text of the editable words box at an item's position.
    void setWords(int position, const QString &text);
    // The words an answer carries: the first editable words box's text, or none.
    std::optional<QString> editedWords() const;

    QCoro::Task<> press(RequestButton button);
    QCoro::Task<> sendTyped(QString text);

    // The text a taken typed reply settles with.
    static QString typedAnswerLabel(const QString &text);

signals:
    void changed();
    // Move the keyboard focus into the typed-reply box.
    void focusTypedReply();

private:
    QDateTime now() const;
    void startTick();

    RequestModel _request;
    bool _hasRequest = false;
    RequestSize _size = RequestSize::full;
    AnswerHandler _onAnswer;
    TypedHandler _onTyped;
    std::function<void()> _onOpen;
    std::function<void(QString)> _onLink;
    std::optional<QDateTime> _fixedNow;

    QString _sending;
    bool _undelivered = false;
    std::optional<QString> _localAnswer;
    std::optional<QDateTime> _localAnsweredAt;
    bool _showAll = false;
    bool _expanded = false;
    QHash<int, QString> _words;
    // Moves on with every new request id: an answer of the previous request is dropped.
    quint64 _generation = 0;
    platform::TimerHandle _tick;
};

} // namespace qh
