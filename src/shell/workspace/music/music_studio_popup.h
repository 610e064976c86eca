#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Whether the "Create music" overlay is open over the frame; one flag for the process. The
// overlay shows the song form; once a generation started it closes onto the music page.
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
    // The form started a generation: close, then show the music destination.
    Q_INVOKABLE void generationStarted();
    // The panel's height for a window height: the height less 96, from 400 to 900.
    Q_INVOKABLE static double panelHeight(double windowHeight);

signals:
    void isOpenChanged();

private:
    explicit MusicStudioPopup(QObject *parent = nullptr) : QObject(parent) {}
    bool _isOpen = false;
};

} // namespace qh
