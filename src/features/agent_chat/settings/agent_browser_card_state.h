#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh {

class AgentChrome;

// Whether the agent's own browser profile runs on this computer, and starting it.
class AgentBrowserCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
public:
    explicit AgentBrowserCardState(QObject *parent = nullptr);

    QString status() const;
    QString buttonLabel() const;
    bool starting() const { return _starting; }
    bool running() const { return _running.value_or(false); }

    Q_INVOKABLE void probe();
    Q_INVOKABLE void open();
    // Ends the browser; the agent starts it again when it next needs it.
    Q_INVOKABLE void stop();
    QCoro::Task<> _probe();
    QCoro::Task<> _open();

    // The browser to ask; the process's when unset.
    std::shared_ptr<AgentChrome> chrome;

signals:
    void changed();

private:
    std::optional<bool> _running;
    bool _starting = false;
    // Why the last Start gave no browser; shown until the next Start.
    QString _problem;
};

} // namespace qh
