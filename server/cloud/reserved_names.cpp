#include "server/cloud/reserved_names.h"

#include <QStringList>

#include "platform/text/look_alike.h"

namespace qh::server {

namespace {

using platform::text::LookAlike;

// The words of a name: runs of letters (after folding), also split where a small letter meets a
// capital ("QuarnholdSupport").
QStringList wordsOf(const QString &name) {
    QStringList words;
    QString word;
    QChar previous;
    for (const QChar c : name) {
        const QString folded = LookAlike::fold(QString(c));
        if (folded.isEmpty()) continue;  // a mark of the letter before
        const bool letter = !folded.isEmpty() && folded.at(0).isLetter();
        if (!letter || (c.isUpper() && previous.isLower())) {
            if (!word.isEmpty()) words << word;
            word.clear();
        }
        if (letter) word += folded;
        previous = c;
    }
    if (!word.isEmpty()) words << word;
    return words;
}

// In their folded form: the words, and words run together, kept for the product.
const QStringList &reservedWords() {
    static const QStringList words = [] {
        QStringList out;
        for (const char *w : {"quarnhold", "support", "admin", "administrator", "administration", "security", "official",
                              "staff", "moderator", "moderation", "helpdesk", "helpcenter", "trustandsafety", "safetyteam",
                              "noreply", "donotreply", "sysadmin", "webmaster"})
            out << LookAlike::fold(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

} // namespace

const QString &ReservedNames::refusal() {
    static const QString sentence = QStringLiteral(
        "That name speaks for Quarnhold itself: names such as Quarnhold, Support, Admin or Security are kept for the product. Choose another name.");
    return sentence;
}

bool ReservedNames::speaksForProduct(const QString &name) {
    const QStringList words = wordsOf(name);
    if (words.isEmpty()) return false;
    const QStringList &reserved = reservedWords();
    // The product's own name anywhere, however it is spaced or cut.
    const QString joined = words.join(QString());
    if (joined.contains(reserved.first())) return true;
    // Any kept word on its own, or spelled over neighbouring words ("Help Desk", "Ad Min").
    for (qsizetype first = 0; first < words.size(); ++first) {
        QString run;
        for (qsizetype last = first; last < words.size(); ++last) {
            run += words.at(last);
            if (reserved.contains(run)) return true;
            if (run.size() > 16) break;
        }
    }
    return false;
}

} // namespace qh::server
