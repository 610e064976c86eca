#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "features/loops/today/activity/watch_live.h"

namespace qh {

// The "Watch live" button of a tile, a live row or the run sheet: shown while the selector
// names a running computer other than this one whose screen may be streamed; follows the
// roster. Asks for a fresh roster once when made.
class WatchLiveButtonState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selector READ selector WRITE setSelector NOTIFY selectorChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    explicit WatchLiveButtonState(QObject *parent = nullptr);

    QString selector() const { return _selector; }
    void setSelector(const QString &selector);
    bool shown() const { return _computer.has_value(); }
    const std::optional<CloudComputer> &computer() const { return _computer; }

    // The roster followed; the process's one unless a test gives its own.
    void setRoster(CloudComputers *roster);
    // Opens the viewer of the computer (one viewer at a time, whichever button asked).
    Q_INVOKABLE void press();

signals:
    void selectorChanged();
    void shownChanged();

private:
    const WatchLive::Identities &self();
    CloudComputers *roster();
    void follow();
    void recompute();

    QString _selector;
    std::optional<WatchLive::Identities> _self;
    std::optional<CloudComputer> _computer;
    QPointer<CloudComputers> _roster;
    QMetaObject::Connection _watching;
};

} // namespace qh
