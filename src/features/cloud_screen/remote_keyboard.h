#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// What a key pressed over the remote picture becomes: typed text, a named key, a chord, the
// paste of this computer's clipboard, the full-screen toggle, or nothing for the remote.
// Ctrl (and Super) stand for the Command key of the chords: both send "ctrl", and Ctrl+V pastes
// this computer's clipboard into the remote computer.
class RemoteKeyboard {
public:
    struct Press {
        int key = 0;          // Qt::Key
        QString text;         // the character the key gives
        bool shift = false, ctrl = false, alt = false, meta = false;
        bool repeat = false;  // held down
        bool up = false;      // released
    };
    struct Route {
        enum Kind { Ignored, Handled, ToggleImmersive, Paste };
        Kind kind = Ignored;
        QString chord;         // the paste chord
        QList<Json> messages;  // what goes to the host, in order
    };

    static Route route(const Press &press, const QSet<QString> &hostCaps);

    // The wire's code of a special key; 0 for any other key (F11 included: it stays here).
    static int codeOf(int qtKey);
    // The chord name of a key: the special key's, "space", a letter or digit; empty otherwise.
    static QString specName(int qtKey);
    // The paste chord of a press when the host takes clipboard text; empty otherwise.
    static QString pasteChordFor(const Press &press);
    // The held modifiers as the host's words, when it takes them.
    static QStringList mods(bool shift, bool ctrl, bool alt, const QSet<QString> &hostCaps);

    static Json keyMessage(int action, int code) { return Json{{"t", "key"}, {"a", action}, {"k", code}}; }
};

} // namespace qh
