#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "core/analysis.h"

namespace qh {

// Changes to an entry's next moves, shared by every view that offers them: each change shows at
// once, goes to the server, is put back when the server refuses it (so no later save of the
// entry stores it), and is saved with the entry once taken. Each view owns one; its busy moves
// are its own.
class JournalMoveActions : public QObject {
    Q_OBJECT
public:
    // source: what the server is told the change came from ("app", "desktop").
    explicit JournalMoveActions(QString source, QObject *parent = nullptr);

    static inline const QString DefaultMadeMessage = QStringLiteral("You did the thing. That’s the part that counts.");
    static inline const QString AgainMadeMessage = QStringLiteral("Another one made. Quietly impressive.");
    static inline const QString ListFailure = QStringLiteral("Could not add it to your list. Try again.");

    // The moves offered, changed in place: the entry's own list, or (for an entry with only its
    // older single move) one kept here for as long as this object lives.
    QList<NextMoveOption> &menu(const std::shared_ptr<Analysis> &entry);
    bool isBusy(const Analysis &entry, const QString &moveId) const;
    // The message kept under a made move, none when the card shows the default.
    std::optional<QString> madeMessage(const Analysis &entry, const QString &moveId) const;
    // Whether an action on the move may start now (the entry has an id, the move is not busy).
    bool canAct(const std::shared_ptr<Analysis> &entry, const QString &moveId);

    // Both return false when nothing started.
    bool setStatus(const std::shared_ptr<Analysis> &entry, const QString &moveId, const QString &status);
    // pick: the due-time fields of the request ("due_at", "has_time").
    bool addToList(const std::shared_ptr<Analysis> &entry, const QString &moveId, const QVariantMap &pick);

    // The refusal's own words ("detail", trimmed) or the standard sentence.
    static QString serverReason(const QByteArray &body);
    // The message a "done" answer chooses; none keeps the default.
    static std::optional<QString> madeMessageFrom(const QByteArray &body);

signals:
    void changed();
    // An add to the list did not go through; the message says why.
    void refused(const QString &message);

private:
    using Menu = std::shared_ptr<QList<NextMoveOption>>;
    Menu menuOf(const std::shared_ptr<Analysis> &entry);
    static NextMoveOption *find(Analysis &entry, const Menu &legacy, const QString &moveId);
    static QString key(const Analysis &entry, const QString &moveId);
    QCoro::Task<> sendStatus(std::shared_ptr<Analysis> entry, Menu legacy, QString moveId, QString status, QString oldStatus,
                             std::optional<QString> oldLegacy);
    QCoro::Task<> sendListing(std::shared_ptr<Analysis> entry, Menu legacy, QString moveId, QVariantMap pick);

    QString _source;
    QSet<QString> _busy;
    QHash<QString, QString> _messages;
    // Older single-move entries: the entry is held so its address stays its own.
    QHash<const Analysis *, std::pair<std::shared_ptr<Analysis>, Menu>> _legacy;
};

} // namespace qh
