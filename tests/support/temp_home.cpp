#include "temp_home.h"

#include <QDir>
#include <QStandardPaths>

namespace qh::test {

namespace {
const char *const kVars[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
TempHome *g_current = nullptr;
}

TempHome::TempHome() : _dir(QDir::tempPath() + QStringLiteral("/qh-test-XXXXXX")), _previous(g_current) {
    for (int i = 0; i < 5; ++i) _saved[i] = qgetenv(kVars[i]);
    const QString home = _dir.path();
    const QString sub[5] = {QString(), "/.local/share", "/.config", "/.cache", "/.local/state"};
    for (int i = 0; i < 5; ++i) {
        QDir().mkpath(home + sub[i]);
        qputenv(kVars[i], (home + sub[i]).toUtf8());
    }
    // No session runtime folder: the app would keep its private files in the real one, which
    // tests must not share with each other or with a running app. A test that wants one sets it.
    _savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    g_current = this;
}

TempHome::~TempHome() {
    for (int i = 0; i < 5; ++i) {
        if (_saved[i].isNull()) qunsetenv(kVars[i]);
        else qputenv(kVars[i], _saved[i]);
    }
    if (_savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", _savedRuntime);
    g_current = _previous;
}

QString TempHome::appData() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

TempHome *TempHome::current() { return g_current; }

} // namespace qh::test
