#pragma once
#include <QObject>
#include <QStringList>

namespace qh {

// The command-line arguments of every later launch of the executable, as the native side
// hands them to the running instance in the application channel's "reopen". The app links
// among them are the platform's stream of links that arrive while the application runs.
class LaterLaunches : public QObject {
    Q_OBJECT
public:
    static LaterLaunches &instance();

    // Publishes a later launch's arguments; none are published when there are none.
    void receive(const QStringList &arguments);

signals:
    void launched(const QStringList &arguments);
};

} // namespace qh
