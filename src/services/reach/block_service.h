#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Blocking, unblocking and reporting other people, and whose content is hidden from the
// signed-in person. Blocks are asked for by avatar but act on the person behind it: the server
// answers with their user id, and every later test is made on user ids. The hidden set is
// refreshed from the server at most every five minutes, and emptied the moment another person
// signs in.
class BlockService : public QObject {
    Q_OBJECT
public:
    static constexpr auto Timeout = std::chrono::seconds(20);
    static constexpr auto ListTimeout = std::chrono::seconds(15);
    static constexpr auto RefreshAge = std::chrono::minutes(5);

    struct Reason {
        QString key;
        QString label;
    };
    // The report reasons in the order shown.
    static const QList<Reason> &reportReasons();

    // The confirmation asked before a block: "Block " + name + "?" (callers that know no name
    // pass "this person"), and its text.
    static QString confirmTitle(const QString &name) { return QStringLiteral("Block ") + name + QStringLiteral("?"); }
    static QString confirmText() {
        return QStringLiteral("You won't see their posts or comments, and neither of you can message or follow the other. "
                              "They won't be told. You can unblock them in Settings.");
    }

    // The registered instance, registering one when none is there.
    static BlockService &instance();

    // Whether the person's content is hidden; false for an empty id. Never asks the server.
    bool isHidden(const QString &userId);
    // Refreshes the hidden set when forced, never loaded, or five minutes old. Never fails.
    QCoro::Task<> load(bool force = false);

    // The blocked person's user id; nullopt when the server refused. A time-out, network or
    // decoding failure is thrown to the caller.
    QCoro::Task<std::optional<QString>> blockAvatar(QString avatarId);

    const QSet<QString> &blockedUserIds();

    // The blocked people ("name", "userId", …) in the server's order; refreshes the hidden set
    // from the same answer. Throws "blocks <status>" when the server refuses.
    QCoro::Task<QList<QVariantMap>> blockedPeople();
    // True once the server unblocked the person (the hidden set is then refreshed).
    QCoro::Task<bool> unblock(QString userId);
    // True exactly when the server took the report.
    QCoro::Task<bool> reportProfile(QString avatarId, QString reason);

    const std::optional<platform::Timestamp> &loadedAt() const { return _loadedAt; }

private:
    // Empties the set when the signed-in person is no longer the one it was filled for.
    void adoptCurrentAccount();
    void replaceHidden(const Json &answer);
    QSet<QString> _blocked;
    std::optional<platform::Timestamp> _loadedAt;
    std::optional<QString> _account;
};

} // namespace qh
