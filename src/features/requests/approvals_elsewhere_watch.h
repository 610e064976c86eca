#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"

namespace qh {

class RequestCardController;

// The live notice of device asks that wait outside the thread on screen: follows the
// person's waiting asks, says who needs what, and sends "View" to the first ask's thread or
// to the dialog of the asks raised outside any thread.
class ApprovalsElsewhereWatch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY inputsChanged)
    Q_PROPERTY(bool liveTurnHere READ liveTurnHere WRITE setLiveTurnHere NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    // The cards of the dialog, made when it opens.
    Q_PROPERTY(QList<QObject *> dialogCards READ dialogCards NOTIFY dialogCardsChanged)
public:
    using Cards = QList<platform::cloud::CloudMap>;
    // Opens the stream of waiting asks; the default reads the device approvals service.
    using Source = std::function<platform::Subscription(std::function<void(const Cards &)>)>;
    // Stores an answer to an ask; the default writes it through the thread's approvals.
    using Answer = std::function<QCoro::Task<bool>(QString id, QString value)>;
    // Follows one ask's record while its card is in the dialog (none once it is gone); the
    // default reads the device approvals service.
    using Follow = std::function<platform::Subscription(QString id, std::function<void(const std::optional<platform::cloud::CloudMap> &)>)>;

    explicit ApprovalsElsewhereWatch(QObject *parent = nullptr);
    ~ApprovalsElsewhereWatch() override;

    void setSourceForTesting(Source source) { _source = std::move(source); }
    void setAnswerForTesting(Answer answer) { _answer = std::move(answer); }
    void setFollowForTesting(Follow follow) { _follow = std::move(follow); }

    QString threadId() const { return _threadId; }
    void setThreadId(const QString &id);
    bool liveTurnHere() const { return _liveTurnHere; }
    void setLiveTurnHere(bool live);

    bool shown() const { return !_elsewhere.isEmpty(); }
    QString noticeText() const;
    const Cards &elsewhere() const { return _elsewhere; }
    QList<QObject *> dialogCards() const;

    // Opens the stream on first use; later calls keep it.
    void start();
    // A list of waiting asks, as the stream delivers it.
    void deliver(const Cards &cards);
    // "View": the first ask's thread (openThread), or the dialog of the asks without one.
    Q_INVOKABLE void view();
    // One ask by id, opened from outside the chat: its thread when it has one, else the dialog
    // with its card alone. An ask not delivered yet is opened when it arrives.
    void viewAsk(const QString &id);
    Q_INVOKABLE void closeDialog();

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void inputsChanged();
    void changed();
    void openThread(const QString &threadId);
    void openDialog();
    // The dialog held exactly one ask and it was answered.
    void dialogDone();
    void dialogCardsChanged();

private:
    void recompute();
    void openDialogWith(const Cards &asks);
    void openWanted();
    QString _threadId;
    bool _liveTurnHere = false;
    Source _source;
    Answer _answer;
    Follow _follow;
    platform::Subscription _stream;
    bool _started = false;
    std::optional<QString> _wanted;
    Cards _delivered;
    Cards _elsewhere;
    QList<RequestCardController *> _dialog;
    // An ask may be answered on another of the person's computers while its card is open here.
    std::vector<platform::Subscription> _followed;
};

} // namespace qh
