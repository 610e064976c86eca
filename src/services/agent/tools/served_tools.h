#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/async/subscription.h"

namespace qh {

// Which of the tool table's server-side tools the product server the app talks to serves: it
// publishes a list, read at sign-in and again when the server's origin changes. A tool that
// goes to the server is offered only when the list names it; a server that publishes no list
// serves the whole table, and until a list is read the table is whole too. The list is one
// person's on one server: a sign-out drops it.
class ServedTools : public QObject {
    Q_OBJECT
public:
    explicit ServedTools(QObject *parent = nullptr);
    ~ServedTools() override;
    static ServedTools &instance();

    // Follows sign-ins from now on (a sign-in reads the list). Safe to call again.
    void install();
    // Reads the list from the server now; callers at the same time share one read. A failed
    // read keeps what was known.
    QCoro::Task<> refresh();

    // Whether the table's tool may be offered: it runs on this computer, or the server serves it.
    bool offers(const QString &localTool) const;
    // The names the server serves; none when it publishes no list or none was read yet.
    const std::optional<QSet<QString>> &served() const { return _served; }

    // The server-side tool a table row calls, none for one that runs on this computer (or
    // whose target depends on what the model sends).
    static std::optional<QString> serverToolOf(const QString &rowName);

signals:
    void servedChanged();

private:
    QCoro::Task<> read(QString uid, QString origin);
    void forget();

    QString _uid;
    QString _origin;  // the server the list was read from
    mutable QString _askedAfterChange;  // the new server whose list offers() asked for
    std::optional<QSet<QString>> _served;
    platform::SharedTask<> _reading;
    platform::Subscription _authSub;
};

} // namespace qh
