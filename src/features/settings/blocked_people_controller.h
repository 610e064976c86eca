#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The blocked-people page: the list from the block service and unblocking one by one.
class BlockedPeopleController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each row: {name (never empty), userId, canUnblock}.
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
public:
    explicit BlockedPeopleController(QObject *parent = nullptr);

    static inline const QString Unblocked = QStringLiteral("Unblocked.");
    static inline const QString CouldNotUnblock = QStringLiteral("Couldn't unblock. Please try again.");

    QVariantList people() const { return _people; }
    bool loaded() const { return _loaded; }
    bool loadFailed() const { return _loadFailed; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void unblock(const QString &userId);

    QCoro::Task<> _load();
    QCoro::Task<> _unblock(QString userId);

signals:
    void changed();
    void snackbar(const QString &message);

private:
    QVariantList _people;
    bool _loaded = false;
    bool _loadFailed = false;
};

} // namespace qh
