#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "platform/json.h"

namespace qh {

// One feed post as every screen shows it: a map of fixed keys shared by the feed, the post
// page and the profile, so a like on one screen shows on all. Held by std::shared_ptr; the
// controller's entry cache and its list hold the same object.
class FeedEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("entries come from the feed controller")
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QVariantMap data READ data NOTIFY changed)
public:
    explicit FeedEntry(Json map, QObject *parent = nullptr);

    const Json &map() const { return _map; }
    QString id() const;
    QVariantMap data() const;

    // The value under key; null when absent.
    Json value(const char *key) const;
    QString text(const char *key) const;
    bool flag(const char *key) const;
    // Sets one key without telling the views; call notify() once the change is complete.
    void set(const char *key, Json value);
    // Writes every non-null value of `values` (absent and null keep what is there).
    void mergeNonNull(const Json &values);
    void notify() { emit changed(); }

signals:
    void changed();

private:
    Json _map;
};

} // namespace qh
