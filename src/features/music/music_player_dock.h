#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qh {

class MusicLibraryController;

// Where the global player sits on a music page: docked in the body, or raised over the whole
// page while the library's player is expanded.
class MusicPlayerDock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
public:
    // On the shared library controller.
    explicit MusicPlayerDock(QObject *parent = nullptr);
    explicit MusicPlayerDock(MusicLibraryController *controller, QObject *parent = nullptr);

    bool expanded() const;
    // Raises the player (the full-screen player page does on each build).
    Q_INVOKABLE void expand();

signals:
    void changed();

private:
    QPointer<MusicLibraryController> _controller;
};

} // namespace qh
