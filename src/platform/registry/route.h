#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace qh::platform {

class Registry;
struct Page;

// A named page of the route table. The pattern's segments are literals or ":name"
// parameters, e.g. "/character/:id".
struct Route {
    QString pattern;
    // The page's QML component; empty shows the placeholder page.
    QUrl source = {};
    // Initial properties of the page's root item (its required properties among them).
    std::function<QVariantMap(const Page &)> properties = {};
    // Registrations the page brings along, run as it opens inside the page's registry scope.
    std::function<void(Registry &)> binding = {};

    bool hasParameters() const { return pattern.contains(u':'); }
    // The path parameters when `path` (no query) matches: each percent-decoded, and "" for a
    // parameter that is empty or missing at the end ("/scenario/" and "/scenario" match
    // "/scenario/:id" with id ""). A trailing "/" is allowed.
    std::optional<QVariantMap> match(const QString &path) const;
};

} // namespace qh::platform
