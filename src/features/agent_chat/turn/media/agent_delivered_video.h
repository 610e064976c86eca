#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

namespace qh {

// The card of a finished studio video delivered into our storage: poster at the video's own
// shape, inline play, cost, the editor link and saving.
class AgentDeliveredVideo : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AgentDeliveredVideoState)
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY changed)
    Q_PROPERTY(QVariant costCredits READ costCredits WRITE setCostCredits NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString cover READ cover NOTIFY changed)
    Q_PROPERTY(QString posterSource READ posterSource NOTIFY changed)
    Q_PROPERTY(QUrl playerSource READ playerSource NOTIFY changed)
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString costText READ costText NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
public:
    // Replaceable process-wide, so tests and other hosts can swap the poster, player and
    // editor without the card knowing.
    struct Hooks {
        std::function<QString(QString url)> poster;
        std::function<QCoro::Task<>(QString editorPath)> openEditor;
        // A QML component that takes `source` and plays it.
        std::function<QUrl(QString url)> player;
        std::function<bool()> onComputer;
        std::function<QCoro::Task<>(QPointer<QObject> view, QString kind, QString title, QString url)> download;
    };
    static void setHooks(Hooks hooks);
    static const Hooks &hooks();

    explicit AgentDeliveredVideo(QObject *parent = nullptr);

    QVariantMap attachment() const { return _attachment; }
    void setAttachment(const QVariantMap &attachment);
    QString projectId() const { return _projectId; }
    void setProjectId(const QString &id);
    QVariant costCredits() const { return _cost; }
    void setCostCredits(const QVariant &cost);

    static QString titleOf(const QVariantMap &attachment);
    QString title() const { return titleOf(_attachment); }
    // The cover only when it lies on our storage; a cover from elsewhere is never shown.
    QString cover() const;
    QString posterSource() const;
    QUrl playerSource() const;
    // Empty unless the duration is above 0.
    QString clockText() const;
    // 65 → 01:05, 3725 → 62:05.
    static QString clock(qint64 seconds);
    QString costText() const;
    bool playing() const { return _playing; }
    bool saving() const { return _saving; }
    double aspect() const { return _aspect; }

    // 320 for landscape or unknown shapes, 260 for portrait, narrower on a short window.
    Q_INVOKABLE static double cardWidth(double aspect, double windowHeight);
    Q_INVOKABLE void play();
    Q_INVOKABLE void save();
    Q_INVOKABLE void openEditor();
    // The cover arrived at this size.
    Q_INVOKABLE void coverLoaded(double width, double height);

    QCoro::Task<> saveVideo();

signals:
    void changed();

private:
    QVariantMap _attachment;
    QString _projectId;
    QVariant _cost;
    bool _playing = false;
    bool _saving = false;
    double _aspect = 0.5625;
};

} // namespace qh
