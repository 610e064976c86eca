#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The person's agent profiles as the shared controls read them: the primary profile's display
// name and picture, empty until a profile is known. The agent service fills it.
class AgentRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY primaryChanged)
    Q_PROPERTY(QString primaryName READ primaryName NOTIFY primaryChanged)
    Q_PROPERTY(QUrl primaryImageUrl READ primaryImageUrl NOTIFY primaryChanged)
public:
    // No default constructor: QML would make its own singleton instead of calling create().
    explicit AgentRegistry(QObject *parent);
    ~AgentRegistry() override;

    // The registered instance, registering a permanent one when none is there.
    static AgentRegistry &instance();
    static AgentRegistry *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    bool hasPrimary() const { return _hasPrimary; }
    QString primaryName() const { return _name; }
    QUrl primaryImageUrl() const { return _imageUrl; }

    void setPrimary(const QString &name, const QUrl &imageUrl = {});
    void clearPrimary();

signals:
    void primaryChanged();

private:
    bool _hasPrimary = false;
    QString _name;
    QUrl _imageUrl;
};

} // namespace qh
