#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include "platform/json.h"

namespace qh::test {

// A real notification server of the test's own: a private session bus, a virtual display
// and dunst on them, never the developer's desktop. `error()` says why it did not start.
class DunstSession {
public:
    DunstSession();
    ~DunstSession();
    // The private bus's address, for a whole application to use as its session bus.
    const QString &address() const { return _address; }
    bool isUp() const { return _error.isEmpty(); }
    const QString &error() const { return _error; }
    // The name of this process's connection to the private bus (for DesktopNotifier).
    const QString &busName() const { return _busName; }

    // dunstctl on this session; its standard output.
    QString dunstctl(const QStringList &arguments) const;
    // Closes every notification and gives dunst's history, newest first: {summary, body, id, icon}.
    Json closeAllAndReadHistory() const;
    // Clicks the newest notification's body, as a person would.
    void clickNewest() const;
    // Opens dunst's menu of the shown notifications' buttons and picks the first whose line
    // holds `label`; the lines the menu offered, empty when it never opened.
    QStringList pickFromMenu(const QString &label) const;

private:
    QProcessEnvironment environment() const;
    QProcess _bus;
    QProcess _display;
    QProcess _dunst;
    QString _address;
    QString _displayName;
    QString _busName;
    QString _error;
    QString _menuFolder;  // the menu picker's script and its files
};

} // namespace qh::test
