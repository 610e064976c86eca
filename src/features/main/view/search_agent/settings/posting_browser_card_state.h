#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Which browser this computer posts with: BrowserOS when it is set up as an MCP app, else the
// app's own Chromium-family window. Still lacks the BrowserOS install watch, turning it on and
// the per-avatar sign-in rows (no BrowserOS on this platform).
class PostingBrowserCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
public:
    explicit PostingBrowserCardState(QObject *parent = nullptr);

    struct Browser {
        QString kind;  // "browseros", "browseros-off" or "chrome"
        QString label;
    };

    bool loaded() const { return _loaded; }
    QString sentence() const { return sentenceOf(_loaded, _browser, false); }
    bool working() const { return _browser && (_browser->kind == QLatin1String("browseros") || _browser->kind == QLatin1String("chrome")); }

    Q_INVOKABLE void load();
    QCoro::Task<> _load();

    static QString sentenceOf(bool loaded, const std::optional<Browser> &browser, bool waitingForInstall);
    // "Google Chrome" for google-chrome, and so on; "" for no program.
    static QString labelOfProgram(const QString &program);

signals:
    void changed();

private:
    bool _loaded = false;
    std::optional<Browser> _browser;
};

} // namespace qh
