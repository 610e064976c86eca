#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace qh {

// A key the typing capture sends by itself.
struct RemoteKey {
    QString label;
    int code = 0;
    QString name;
};

// Turns typed text into the host's "text", "key" and "combo" messages: line breaks become
// Enter and tabs Tab; an edit of the capture text becomes Backspaces and the inserted text;
// one character after an armed modifier becomes a chord.
class RemoteTyping : public QObject {
    Q_OBJECT
public:
    using Combo = std::function<void(const QString &chord)>;
    using Key = std::function<void(const RemoteKey &key)>;
    using Text = std::function<void(const QString &text)>;

    static const RemoteKey Enter, Tab, Backspace;
    // Two zero-width spaces: a Backspace on an empty field still deletes something.
    static QString guard() { return QStringLiteral("\u200B\u200B"); }

    RemoteTyping(Combo combo, Key key, Text text, QObject *parent = nullptr);

    // Types a text; true when an Enter was sent.
    bool emitText(const QString &text);
    // The capture text changed to `now` (composing: an input method is composing).
    void onChanged(const QString &now, bool composing = false);
    // The capture text the field should show now.
    const QString &captureText() const { return _last; }
    void reset() { prime(guard()); }

    void arm(const QString &modifier);
    // The armed modifiers for a pointer press, taken and disarmed.
    QStringList takeModsForPress() { return takeMods(); }
    bool hostIsMac() const { return _hostIsMac; }
    void setHostIsMac(bool mac);

signals:
    void changed();

private:
    void prime(const QString &text) { _last = text; }
    QStringList takeMods();
    static QStringList clusters(const QString &text);

    Combo _combo;
    Key _key;
    Text _text;
    QString _last = guard();
    QStringList _armed;
    bool _hostIsMac = false;
};

} // namespace qh
