#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace qh {

// Who a message or a comment comes from, as the screens name them. A name is anyone's to
// choose, so where people shown together carry names that read alike (letter case, spacing
// and look-alike letters aside) each of them is shown with their account's handle: made from
// the uid the server gave the account, which no other account has.
class ShownAuthor {
public:
    ShownAuthor() = delete;

    struct Person {
        QString uid;
        QString name;
    };

    // "@" and the uid's first HandleLength characters; empty for no uid.
    static QString handleOf(const QString &uid);
    // The person's name, or "<name> · @<handle>" when another account among `shown` carries a
    // name that reads alike.
    static QString nameOf(const Person &person, const QList<Person> &shown);

    // Enough of a uid that no account can be made to match another's by chance.
    static constexpr int HandleLength = 12;
};

} // namespace qh
