#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/models/keyed_list_model.h"
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

class RequestCardController;

// One drawn piece of an agent turn. `kind` picks the view; `data` holds what that view shows;
// `request` is the card controller of a gate row (kept across updates, so a typed answer
// and a sending state survive the stream).
struct TurnBoxRow {
    QString id;
    QString kind;
    QVariantMap data;
    QObject *request = nullptr;

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const TurnBoxRow &) const = default;
};

// What a turn is drawn from.
struct TurnBoxInput {
    QList<AnswerEngineEventPtr> events;
    QString text;
    bool isStreaming = false;
    // "live" for the running turn; "turn_<index>" (or "turn_<index>_fallback") for a stored one.
    QString keyPrefix;
    std::optional<platform::Timestamp> turnStart;
    std::optional<platform::Timestamp> sentAt;
    platform::Timestamp now;
    QSet<QString> trackedExecutionIds;
    // Addresses of songs that have a new take in the making.
    QSet<QString> musicTakesInFlight;
    std::optional<QString> failureMessage;
    // What the endpoint said of it, under the sentence.
    QString failureDetail;
    // A failure kept with an earlier stored turn is history: its card offers no retry.
    bool failureOffersRetry = true;
    // The thread's last agent message: only it shows follow-up questions.
    bool isLast = false;
    // Draft and script ids whose latest occurrence is in another turn: this turn shows a stub.
    QSet<QString> draftsShownElsewhere;
    QSet<QString> scriptsShownElsewhere;
    // The thread draws this turn's approvals: they take their place between its steps and its
    // words (an "asks" row), so an answered one never reads as coming after the reply.
    bool hasApprovals = false;
};

// The answer a gate card gives, as the chat controller takes it.
struct FlowGateAnswer {
    std::optional<QString> activityId;
    std::optional<QString> eventId;
    std::optional<QString> questionId;
    bool approved = false;
    std::optional<QString> brief;
    std::optional<QString> decision;
};

// One agent turn as keyed rows, in the turn box's fixed group order: the turn rows (activity
// log or waiting line, answer text), the failure card, drafts and script, gate cards, media,
// avatar results and, under the last answer, follow-up questions. A new event changes only
// the rows it touches, so an opened step log or a card's take survives the stream.
class TurnBoxModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the thread rows or the live turn")
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString keyPrefix READ keyPrefix NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming NOTIFY changed)
    Q_PROPERTY(bool drawsAsks READ drawsAsks NOTIFY changed)
public:
    using GateAnswerHandler = std::function<QCoro::Task<bool>(FlowGateAnswer)>;

    explicit TurnBoxModel(QObject *parent = nullptr);
    ~TurnBoxModel() override;

    QAbstractItemModel *rows() const { return _rows.get(); }
    const platform::KeyedListModel<TurnBoxRow> &rowList() const { return *_rows; }
    QString keyPrefix() const { return _keyPrefix; }
    bool streaming() const { return _streaming; }
    // The rows hold the place of the turn's approvals.
    bool drawsAsks() const { return _drawsAsks; }

    void setTurn(const TurnBoxInput &in);
    void clear();
    void setGateAnswerHandler(GateAnswerHandler handler) { _onGate = std::move(handler); }

    // The rows of a turn without gate controllers (`request` stays null).
    // gateEvents, when given, receives each gate row's event under the row's key.
    static std::vector<TurnBoxRow> rowsFor(const TurnBoxInput &in, QHash<QString, AnswerEngineEventPtr> *gateEvents = nullptr);
    // "Couldn't make the video"
    static QString mediaErrorTitle(const QString &toolName);
    // The stored attachment map a media card reads, from a finished media event.
    static QVariantMap attachmentOf(const AnswerEngineEvent &mediaEvent);
    // Which card shows a media row: "imageCard", "image", "music", "videoPlayer", "localVideo",
    // "expired", "carousel" or "generic".
    static QString cardOf(const QVariantMap &attachment);
    // "Found 3 avatars in sync"
    static QString avatarsHeader(int count);
    // Colour of a match score badge at 90 %; empty for the theme's accent.
    static QString matchScoreColor(int score);

    // The generic media row's download: saved into Downloads, reported by the thread notice.
    Q_INVOKABLE void downloadMedia(const QVariantMap &attachment);
    // An avatar card's tap: the avatar's sheet.
    Q_INVOKABLE void openAvatar(const QVariantMap &avatar);
    // The failed media card's Retry.
    Q_INVOKABLE void retryMedia(const QString &executionId, const QString &toolName);

signals:
    void changed();
    void mediaRetryRequested(const QString &executionId, const QString &toolName);

private:
    RequestCardController *gateController(const QString &key, const AnswerEngineEventPtr &gate, bool stopped);
    RequestCardController *signInController(const QString &key);

    std::unique_ptr<platform::KeyedListModel<TurnBoxRow>> _rows;
    QHash<QString, QPointer<RequestCardController>> _gates;
    GateAnswerHandler _onGate;
    QString _keyPrefix;
    bool _streaming = false;
    bool _drawsAsks = false;
};

} // namespace qh
