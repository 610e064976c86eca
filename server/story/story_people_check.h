#pragma once
#include <QString>
#include <QStringList>
#include <qcorotask.h>

namespace qh::server {

struct ServerContext;

// Finds the real people of the person's life that a character or scene names: the names the
// person wrote in their journal entries, looked for as whole words in the story's texts.
// Computed on this computer; nothing leaves it.
class StoryPeopleCheck {
public:
    StoryPeopleCheck() = delete;

    // The names of people in journal texts: capitalised words (and runs of two) that are not
    // the first word of a sentence nor a common capitalised word (days, months, "I", …).
    static QStringList journalNames(const QStringList &entryTexts);
    // The names that stand in the text as whole words, in the order of `names`.
    static QStringList namedIn(const QString &text, const QStringList &names);
    // The names from the person's journal that the texts hold; empty when the journal names
    // nobody or cannot be read.
    static QCoro::Task<QStringList> realPeopleIn(ServerContext *ctx, QString uid, QString text);
};

} // namespace qh::server
