/*
 * Collects likely names from a person's journal and reports which of them a story text contains.
 * realPeopleIn reads the journal day by day, journalNames turns the entry texts into a list of
 * distinct candidates, and namedIn looks for each candidate in the story. Candidates are picked by
 * capital letters and position in the sentence, not from a list of names, so a capitalised place
 * can be reported too. A failed read gives the same empty result as a journal without names.
 */
#include "server/story/story_people_check.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/cloud_project.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;

namespace {

// Capitalised words that are no one's name.
const QSet<QString> &commonWords() {
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w : {"I", "I'm", "I've", "I'd", "I'll", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                              "Sunday", "January", "February", "March", "April", "May", "June", "July", "August", "September",
                              "October", "November", "December", "Today", "Tomorrow", "Yesterday", "Mom", "Dad", "Mum", "God",
                              "OK", "English", "Christmas", "Easter", "TV"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

// Walks back from the word over spaces and opening quotes to the first character that counts. In
// `He left. "Anna` that is the full stop, so Anna starts a sentence; after a comma or a letter the
// answer is false. Running out of text means the word opens it.
bool startsSentence(const QString &text, qsizetype at) {
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c.isSpace() || c == u'"' || c == u'\'' || c == u'(' || c == u'“') continue;
        return c == u'.' || c == u'!' || c == u'?' || c == u'\n' || c == u':';
    }
    return true;
}

} // namespace

QStringList StoryPeopleCheck::journalNames(const QStringList &entryTexts) {
    static const QRegularExpression word(QStringLiteral(R"((\p{Lu}[\p{Ll}'’-]+)(?:\s+(\p{Lu}[\p{Ll}'’-]+))?)"));
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString &name) {
        if (name.size() < 2 || commonWords().contains(name) || seen.contains(name)) return;
        seen.insert(name);
        names.append(name);
    };
    for (const QString &text : entryTexts) {
        // Matches don't overlap, so a pair uses up both words. "We saw Anna Lee" gives Anna, Anna
        // Lee and Lee, while "Yesterday Anna Lee called" is read as the pair Yesterday Anna and
        // then Lee, giving Anna and Lee without the full name.
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const bool first = startsSentence(text, m.capturedStart(1));
            const bool pair = m.hasCaptured(2) && !m.captured(2).isEmpty();
            // A sentence's first word may be any word; the word after it is a name all the same.
            if (!first) {
                add(m.captured(1));
                if (pair && !commonWords().contains(m.captured(1))) add(m.captured(1) + u' ' + m.captured(2));
            }
            if (pair) add(m.captured(2));
        }
    }
    return names;
}

QStringList StoryPeopleCheck::namedIn(const QString &text, const QStringList &names) {
    QStringList out;
    for (const QString &name : names) {
        // The lookarounds refuse a letter or digit on either side, so Ann is not found in Anna;
        // escape keeps pattern characters in a name literal.
        const QRegularExpression whole(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(name)
                                       + QStringLiteral("(?![\\p{L}\\p{N}])"));
        if (whole.match(text).hasMatch()) out.append(name);
    }
    // A full name found holds its parts: name the person once.
    QStringList people;
    // With Anna, Anna Lee and Lee all found, the two short ones are parts of the full name and
    // drop out, leaving Anna Lee.
    for (const QString &name : out) {
        const bool part = std::any_of(out.cbegin(), out.cend(), [&](const QString &other) {
            return other != name && other.contains(u' ') && other.split(u' ').contains(name);
        });
        if (!part) people.append(name);
    }
    return people;
}

QCoro::Task<QStringList> StoryPeopleCheck::realPeopleIn(ServerContext *ctx, QString uid, QString text) {
    QStringList entries;
    try {
        const cloud::QuerySnapshot days = co_await ctx->cloud->db().collection(QStringLiteral("users/%1/journal_entries").arg(uid)).get();
        for (const cloud::DocumentSnapshot &day : days.docs()) {
            const cloud::CloudValue *list = day.data().find(QStringLiteral("entries"));
            if (!list || !list->isArray()) continue;
            for (const cloud::CloudValue &e : list->toArray()) {
                if (!e.isMap()) continue;
                // Encrypted entries are unreadable here and name nobody.
                if (e.toMap().value(QStringLiteral("encrypted")).toBool()) continue;
                const QString body = e.toMap().value(QStringLiteral("entry")).toString();
                if (!body.isEmpty()) entries.append(body);
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] the journal could not be read for names:" << e.what();
        co_return QStringList();
    }
    const QStringList names = journalNames(entries);
    QStringList found = namedIn(text, names);
    co_return found;
}

} // namespace qh::server
