/*
 * Keeps the PostgreSQL URI chosen for a database folder in the process-wide registry, under a tag
 * both the setter and the lookup derive from the folder's path.
 */
#include "platform/cloud/db/document_store_choice.h"

#include <QDir>

#include "platform/registry/registry.h"

namespace qh::platform::cloud {

// "data/./x" and "data/x" give one tag; symbolic links are not resolved.
QString DocumentStoreChoice::tagOf(const QString &directory) { return QDir::cleanPath(QDir(directory).absolutePath()); }

QString DocumentStoreChoice::postgresUriFor(const QString &directory) {
    const auto choice = Registry::instance().tryFind<DocumentStoreChoice>(tagOf(directory));
    return choice ? choice->_uri : QString();
}

void DocumentStoreChoice::choosePostgres(const QString &directory, const QString &uri) {
    const QString tag = tagOf(directory);
    // Removed before the empty check, so an empty URI leaves no entry.
    Registry::instance().remove<DocumentStoreChoice>(tag, true);
    if (uri.isEmpty()) return;
    // Not the signed-in person's: it stays through sign-outs.
    Registry::instance().put(std::shared_ptr<DocumentStoreChoice>(new DocumentStoreChoice(uri)), {.tag = tag, .permanent = true});
}

} // namespace qh::platform::cloud
