#pragma once
#include <QObject>
#include <QSet>
#include <QString>

namespace qh::platform {

struct Message;

// What a screen reader should say while the keyboard stays where it is: a message that
// appeared, a reply that finished, an ask that waits. The window's live region speaks each
// one. Qt 6.4 has no announcement event, and its AT-SPI bridge drops Alert events, so the
// region shows a notification node per announcement; a notification becoming showing is
// what a Linux screen reader speaks on its own.
class Announcer : public QObject {
    Q_OBJECT
public:
    explicit Announcer(QObject *parent = nullptr);

    // A reply can be long; past this the words are cut at a sentence or a word.
    static constexpr int Limit = 400;

    // Says `text` as spoken() gives it; nothing when that is empty.
    Q_INVOKABLE void say(const QString &text);
    // Says it unless something under the same key was said already: one ask drawn by two
    // views, or delivered again, is news once.
    void sayOnce(const QString &key, const QString &text);

    QString last() const { return _last; }

    // The words for speech: markdown's marks, links' targets and extra spaces dropped, cut
    // near Limit with "…".
    static QString spoken(const QString &text);
    // A message's title and text as one sentence run.
    static QString wordsOf(const Message &message);

signals:
    void said(const QString &text);

private:
    QString _last;
    QSet<QString> _keys;
};

} // namespace qh::platform
