#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The phone-layout "Explore" page: where its sections take their identity from (the current
// avatar: a new one makes them anew), the links it is handed (its route's arguments after the
// first frame, then every dashboard intent while it is there), its headers' actions and the
// side menu.
class DashboardScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    // The current avatar's id, or "null": the key the avatar-bound sections are made under.
    Q_PROPERTY(QString avatarKey READ avatarKey NOTIFY avatarKeyChanged)
    // The full player is open: the player overlay then lies above both bars.
    Q_PROPERTY(bool playerExpanded READ playerExpanded NOTIFY playerExpandedChanged)
public:
    explicit DashboardScreenState(QObject *parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    QVariantMap arguments() const { return _arguments; }
    void setArguments(const QVariantMap &arguments);
    QString avatarKey() const { return _avatarKey; }
    bool playerExpanded() const { return _playerExpanded; }

    // After the first frame: the route's own payload, once.
    Q_INVOKABLE void afterFirstFrame();
    // A header's "More": "music", "scenes" or "characters".
    Q_INVOKABLE void openMore(const QString &section);
    // A header's create button: "scenes" or "characters".
    Q_INVOKABLE void create(const QString &section);
    Q_INVOKABLE void menuSelected(const QString &item);

signals:
    void argumentsChanged();
    void avatarKeyChanged();
    void playerExpandedChanged();

private:
    void onDashboardIntent();
    void readAvatarKey();
    void readPlayerExpanded();

    QVariantMap _arguments;
    QString _avatarKey = QStringLiteral("null");
    bool _firstFrameSeen = false;
    bool _playerExpanded = false;
};

} // namespace qh
