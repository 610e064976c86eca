/*
 * Decides how an author is labelled next to others: names are compared by a look-alike key,
 * accounts by trimmed uid, and a clash adds a handle.
 */
#include "core/shown_author.h"

#include "platform/text/look_alike.h"

namespace qh {

QString ShownAuthor::handleOf(const QString &uid) {
    const QString trimmed = uid.trimmed();
    return trimmed.isEmpty() ? QString() : u'@' + trimmed.left(HandleLength);
}

QString ShownAuthor::nameOf(const Person &person, const QList<Person> &shown) {
    const QString key = platform::text::LookAlike::nameKey(person.name);
    // With no comparable name, or no uid to build a handle from, the name stays as it is.
    if (key.isEmpty() || person.uid.trimmed().isEmpty()) return person.name;
    // The list may include the person, whose own uid is skipped.
    for (const Person &other : shown)
        if (other.uid.trimmed() != person.uid.trimmed() && platform::text::LookAlike::nameKey(other.name) == key)
            return person.name + QStringLiteral(" · ") + handleOf(person.uid);
    return person.name;
}

} // namespace qh
