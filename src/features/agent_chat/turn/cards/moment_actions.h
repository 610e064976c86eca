#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QQmlParserStatus>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// The buttons under an assistant message about a moment of the person's day (a task, a plan,
// a reminder): each choice goes to the day-act endpoint, and the answer line that replaces the
// row is remembered for a day.
class MomentActions : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    // The message's metadata as JSON text (the thread rows carry it so).
    Q_PROPERTY(QString metadataText READ metadataText WRITE setMetadataText NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(QString answer READ answer NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    static constexpr std::int64_t DayMillis = 86'400'000;
    static inline const QString DayActPath = QStringLiteral("/api/v1/day/act");
    static inline const QString CacheKey = QStringLiteral("moment_answers");

    struct Hooks {
        // Status and body of the POST; a thrown error is a failed request.
        std::function<QCoro::Task<std::pair<int, QByteArray>>(QString path, Json body)> post;
        std::function<bool(QString url)> openUrl;
        std::function<void(QString text)> toast;
    };

    explicit MomentActions(QObject *parent = nullptr);
    void setHooks(Hooks hooks);
    void classBegin() override {}
    void componentComplete() override { _answer = remembered(_messageId); emit changed(); }

    void setMetadata(Json metadata);
    QString metadataText() const { return QString::fromStdString(_metadata.dump()); }
    void setMetadataText(const QString &text);
    QString messageId() const { return _messageId; }
    void setMessageId(const QString &id);
    QVariantList buttons() const;
    QString answer() const { return _answer.value_or(QString()); }
    bool busy() const { return _busy; }

    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void notUseful();
    QCoro::Task<> post(QString path);

    // ---- rules
    static bool applies(const Json &metadata, platform::Timestamp sentAt, platform::Timestamp now);
    static QList<Json> actionsOf(const Json &metadata);
    // The day-act path of an action, rebuilt from its parsed query: none unless the decoded
    // path is exactly the day-act path (no dot segments, no other endpoint).
    static std::optional<QString> dayActPath(const QString &endpoint);
    static QString notUsefulPath(const QString &moment, const QString &ref);
    static QString answerFor(const QString &path);
    static std::optional<QString> detailOf(const QByteArray &body);
    // The remembered answer of a message.
    static std::optional<QString> remembered(const QString &messageId);
    static void remember(const QString &messageId, const QString &answer, std::int64_t nowMillis);

signals:
    void changed();

private:
    Json _metadata = Json::object();
    QString _messageId;
    std::optional<QString> _answer;
    bool _busy = false;
    Hooks _hooks;
};

} // namespace qh
