#pragma once
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

namespace qh::platform {

// One page of the navigator's stack.
struct Page {
    int id = 0;
    QString name;          // as opened, e.g. "/character/a%20b?x=1"
    QString pattern;       // the route it matched, e.g. "/character/:id"
    QUrl source;           // the QML component; empty for the placeholder page
    QVariantMap params;    // path parameters (percent-decoded) and query items
    QVariant arguments;    // as given to push
    QVariantMap properties;  // initial properties of the page's root item

    QVariantMap toMap() const;
};

} // namespace qh::platform
