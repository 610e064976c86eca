#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Whether the "Create music" overlay is open over the frame; one flag for the process.
// Still to come: the song form it shows (MusicStudioPanel.qml holds only its frame).
class MusicStudioPopup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
public:
    static MusicStudioPopup &instance();
    static MusicStudioPopup *create(QQmlEngine *, QJSEngine *);

    bool isOpen() const { return _isOpen; }
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void isOpenChanged();

private:
    explicit MusicStudioPopup(QObject *parent = nullptr) : QObject(parent) {}
    bool _isOpen = false;
};

} // namespace qh
