#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The reference-picture strip's state: it owns no list, it proposes new ones to the view that
// embeds it (changeRequested); busy while pictures from this computer upload.
class ContextImageStrip : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContextImageStripState)
    Q_PROPERTY(QStringList attached MEMBER _attached NOTIFY changed)
    Q_PROPERTY(QString folder MEMBER _folder NOTIFY changed)
    Q_PROPERTY(QString storageKey MEMBER _key NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    using QObject::QObject;
    bool busy() const { return _busy; }

    // Asks for a picture on this computer, uploads it and proposes the attached list
    // followed by its address.
    Q_INVOKABLE void pickFromDevice();
    Q_INVOKABLE void fromProfile(const QStringList &chosen);
    Q_INVOKABLE void remove(int index);
    QCoro::Task<> pickAndUpload();
    QCoro::Task<> uploadFromDevice(QStringList files);

signals:
    void changed();
    void changeRequested(const QStringList &urls);

private:
    QStringList _attached;
    QString _folder, _key;
    bool _busy = false;
};

} // namespace qh
