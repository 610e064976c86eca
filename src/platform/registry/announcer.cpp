/*
 * Turns text into short spoken words and hands them on through one signal. Text goes through
 * markdown removal, whitespace folding and the length cut, in that order, and the result is kept
 * as the last announcement. sayOnce puts a key check in front of the same path.
 */
#include "platform/registry/announcer.h"

#include <QRegularExpression>

#include "platform/registry/message_host.h"

namespace qh::platform {

namespace {

// Keys remembered for sayOnce; old asks need no memory beyond this.
constexpr qsizetype kKeysKept = 512;

QString withoutMarkdown(QString text) {
    static const QRegularExpression fence(QStringLiteral("```[^\\n]*"));
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression heading(QStringLiteral("(?m)^\\s{0,3}#{1,6}\\s+"));
    static const QRegularExpression bullet(QStringLiteral("(?m)^\\s*(?:[-*+]|>)\\s+"));
    static const QRegularExpression emphasis(QStringLiteral("(\\*\\*|__|\\*|`|~~)"));
    // The order matters: the emphasis pattern would eat a fence's backticks and leave its language
    // name, and the link pattern would match inside an image and leave the "!". Headings and
    // bullets are found by line start, so newlines must still be there; spoken() folds them
    // afterwards.
    text.replace(fence, QString());
    text.replace(image, QStringLiteral("\\1"));
    text.replace(link, QStringLiteral("\\1"));
    text.replace(heading, QString());
    text.replace(bullet, QString());
    text.replace(emphasis, QString());
    return text;
}

// Cut at the last sentence end before the limit, else the last space.
QString cut(const QString &text) {
    if (text.size() <= Announcer::Limit) return text;
    const QString head = text.left(Announcer::Limit);
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?…](?=\\s)"));
    qsizetype at = -1;
    for (auto it = sentenceEnd.globalMatch(head); it.hasNext();) at = it.next().capturedEnd();
    // A sentence end in the first half would drop too much: with a Limit of 400, an end at 250 is
    // used, but one at 150 gives way to the last space.
    if (at >= Announcer::Limit / 2) return head.left(at) + QStringLiteral(" …");
    const qsizetype space = head.lastIndexOf(QLatin1Char(' '));
    return (space > 0 ? head.left(space) : head) + QStringLiteral("…");
}

} // namespace

Announcer::Announcer(QObject *parent) : QObject(parent) {}

QString Announcer::spoken(const QString &text) { return cut(withoutMarkdown(text).simplified()); }

QString Announcer::wordsOf(const Message &message) {
    const QString title = message.title.simplified();
    const QString body = message.text.simplified();
    if (title.isEmpty() || body.isEmpty()) return title + body;
    const QChar end = title.back();
    // "Saved" and "Tap to open" become "Saved. Tap to open", while "Error:" gets just a space.
    const bool closed = end == u'.' || end == u'!' || end == u'?' || end == u':' || end == u'…';
    return title + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) + body;
}

void Announcer::say(const QString &text) {
    const QString words = spoken(text);
    if (words.isEmpty()) return;
    _last = words;
    emit said(words);
}

void Announcer::sayOnce(const QString &key, const QString &text) {
    // Text with nothing to say does not use up its key, so later words under it are still spoken.
    if (spoken(text).isEmpty() || _keys.contains(key)) return;
    // The whole set is forgotten when full, so an old key can then be said once more.
    if (_keys.size() >= kKeysKept) _keys.clear();
    _keys.insert(key);
    say(text);
}

} // namespace qh::platform
