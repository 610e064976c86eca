#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The rail's account chip: the current avatar's name and picture. Loads when made and again on
// every avatar change of the home controller; a load that comes back after a newer one started,
// after the person changed, or after the chip went away is dropped.
class DesktopAccountChip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    // The name, or "Profile" without one.
    Q_PROPERTY(QString label READ label NOTIFY changed)
public:
    explicit DesktopAccountChip(QObject *parent = nullptr);
    ~DesktopAccountChip() override;

    QString name() const { return _name; }
    QString imageUrl() const { return _imageUrl; }
    QString label() const { return _name.isEmpty() ? QStringLiteral("Profile") : _name; }

    QCoro::Task<> load();

signals:
    void changed();

private:
    QString _name;
    QString _imageUrl;
    int _loadGeneration = 0;
};

} // namespace qh
