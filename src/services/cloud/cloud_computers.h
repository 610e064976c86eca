#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// One shareable screen of one of the person's devices: a cloud Android computer or a
// desktop that shares its screen.
struct CloudComputer {
    QString node;        // the device's "name"; never empty
    QString nodeId;      // the device's "id", empty when absent
    QStringList nodeIds; // the device's "ids"
    QString kind;        // "android.instance" or "desktop.screen"
    QString name;        // the capability's "name"
    QString state = QStringLiteral("unknown");
    std::optional<qint64> cpus, ram, width, height;
    bool inUse = false;

    // The "device" of every set-up call to this computer.
    QString deviceSelector() const { return nodeId.isEmpty() ? node : nodeId; }
    bool isDesktop() const { return kind == QLatin1String("desktop.screen"); }
    bool running() const { return state == QLatin1String("running"); }
    // The id names this computer: its device's id or name, or one of the device's other ids.
    bool runs(const QString &id) const;
    // "4 vCPU · 16 GB · 1280×720" from what is known; empty when nothing is.
    QString sizeLine() const;
    bool operator==(const CloudComputer &) const = default;
    // For views: the fields under their own names (numbers absent when unknown).
    QVariantMap toMap() const;
};

// A screen or window that a host offers to share.
struct ScreenSource {
    QString id;
    QString label;
    QString type = QStringLiteral("screen");
    std::optional<qint64> left, top, width, height;
    bool primary = false;

    static ScreenSource fromJson(const Json &record);
    bool operator==(const ScreenSource &) const = default;
};

// The host's answer to opening a session.
struct ScreenOffer {
    QString sessionId;
    QString offer;
    qint64 width = 0;
    qint64 height = 0;
    Json iceServers = Json::array();
    QString iceTransportPolicy = QStringLiteral("all");
};

// A device tool's refusal or a relay's error, with the text to show.
class CloudScreenError : public std::runtime_error {
public:
    explicit CloudScreenError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// The roster of the person's computers whose screens can be opened, and the set-up calls of
// a remote screen session, all through the product server's tool bridge. One per process.
class CloudComputers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList computers READ computerMaps NOTIFY computersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
public:
    static constexpr qint64 FreshForMs = 15'000;
    static constexpr qint64 OpenBitrate = 4'000'000;

    static CloudComputers &instance();
    // QML reads the one roster of the process.
    static CloudComputers *create(QQmlEngine *, QJSEngine *);
    // No default: QML must take the process's one through create(); tests make their own.
    explicit CloudComputers(QObject *parent) : QObject(parent) {}

    const QList<CloudComputer> &computers() const { return _computers; }
    bool loading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }
    std::optional<platform::Timestamp> refreshedAt() const { return _refreshedAt; }

    // Reloads the roster; at most every 15 s unless forced, one at a time. Never fails.
    QCoro::Task<> refresh(bool force = false);
    Q_INVOKABLE void reload(bool force = true);

    // The host's screens and windows; empty on any failure.
    QCoro::Task<QList<ScreenSource>> screenSources(CloudComputer computer);
    // Opens a session; throws CloudScreenError with the host's or the relay's text.
    QCoro::Task<ScreenOffer> screenOpen(CloudComputer computer, int maxSize, int fps = 30,
                                        std::optional<QString> sourceId = std::nullopt);
    // Sends the viewer's answer; throws CloudScreenError like screenOpen.
    QCoro::Task<> screenAnswer(CloudComputer computer, QString sessionId, QString answer);
    // Asks the host to end the session. Never fails.
    QCoro::Task<> screenClose(CloudComputer computer, QString sessionId);

    // ---- pure parts
    // The device objects of a "list_devices" reply.
    static Json rosterOf(const Json &reply);
    // The roster's computers from its device objects, sorted by name.
    static QList<CloudComputer> computersOf(const Json &devices);
    // A device tool's result; throws CloudScreenError when it reports failure.
    static Json deviceResult(const Json &reply);
    static ScreenOffer offerOf(const Json &result);
    // An integer, or a text read as one; none otherwise.
    static std::optional<qint64> intOf(const Json *value);
    // When a public STUN server is all there is.
    static Json fallbackIceServers();

signals:
    void computersChanged();
    void loadingChanged();
    void errorChanged();

private:
    QVariantList computerMaps() const;
    QString errorText() const { return _error.value_or(QString()); }
    static QCoro::Task<Json> runDeviceTool(QString tool, Json arguments, QString device);

    QList<CloudComputer> _computers;
    bool _loading = false;
    std::optional<QString> _error;
    std::optional<platform::Timestamp> _refreshedAt;
};

} // namespace qh
