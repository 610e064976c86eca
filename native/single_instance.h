#pragma once
#include <QObject>
#include <QStringList>

class QLocalServer;

namespace qh {

// One running instance per user: the first launch listens on a local socket; a later launch
// hands its command-line arguments to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket in the user's runtime folder.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Starts listening; false when another instance already listens (then forward()).
    bool listen();
    // Hands the arguments to the running instance; false when none could be reached.
    bool forward(const QStringList &arguments, int timeoutMs = 3000);

signals:
    // A later launch reached this instance, with its arguments (without the program name).
    void secondLaunch(const QStringList &arguments);

private:
    void accept();

    QString _serverName;
    QLocalServer *_server = nullptr;
};

} // namespace qh
