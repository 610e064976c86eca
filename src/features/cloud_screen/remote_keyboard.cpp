/*
 * Decides what a key press over the remote picture turns into, using the press and the host's
 * announced capabilities and keeping no state. The tests in route() run from most to least
 * specific: full screen, paste, chords, special keys, then plain text, and the first match wins.
 * The caller gets a kind and the ready messages; sending them and carrying out a paste or toggle
 * is left to it.
 */
#include "features/cloud_screen/remote_keyboard.h"

#include <QKeySequence>
#include <Qt>

namespace qh {

namespace {
// Ties a Qt key to its wire code and its chord name. Several Qt keys may share one entry's values:
// Return and Enter both give 66, and Backtab gives Tab, so Shift+Tab goes out as "shift+Tab".
struct Special {
    int qtKey;
    int code;
    const char *name;
};
// F11 is not here: it toggles the viewer's full screen.
constexpr Special kSpecial[] = {
    {Qt::Key_Backspace, 67, "BackSpace"}, {Qt::Key_Return, 66, "Return"}, {Qt::Key_Enter, 66, "Return"},
    {Qt::Key_Tab, 61, "Tab"},             {Qt::Key_Backtab, 61, "Tab"},   {Qt::Key_Escape, 111, "Escape"},
    {Qt::Key_Left, 21, "Left"},           {Qt::Key_Right, 22, "Right"},   {Qt::Key_Up, 19, "Up"},
    {Qt::Key_Down, 20, "Down"},           {Qt::Key_Delete, 112, "Delete"}, {Qt::Key_Home, 122, "Home"},
    {Qt::Key_End, 123, "End"},            {Qt::Key_PageUp, 92, "Page_Up"}, {Qt::Key_PageDown, 93, "Page_Down"},
    {Qt::Key_Insert, 124, "Insert"},      {Qt::Key_F1, 131, "F1"},        {Qt::Key_F2, 132, "F2"},
    {Qt::Key_F3, 133, "F3"},              {Qt::Key_F4, 134, "F4"},        {Qt::Key_F5, 135, "F5"},
    {Qt::Key_F6, 136, "F6"},              {Qt::Key_F7, 137, "F7"},        {Qt::Key_F8, 138, "F8"},
    {Qt::Key_F9, 139, "F9"},              {Qt::Key_F10, 140, "F10"},      {Qt::Key_F12, 142, "F12"},
};

const Special *special(int qtKey) {
    for (const Special &s : kSpecial)
        if (s.qtKey == qtKey) return &s;
    return nullptr;
}

bool command(const RemoteKeyboard::Press &p) { return p.ctrl || p.meta; }

// What the key itself is labelled, in lower case: the character it gives without AltGr.
QString keyLabel(int qtKey) {
    if (qtKey == Qt::Key_Space) return QStringLiteral(" ");
    // Special keys have no character label, so they give an empty string.
    if (special(qtKey)) return {};
    return QKeySequence(qtKey).toString(QKeySequence::PortableText).toLower();
}
} // namespace

int RemoteKeyboard::codeOf(int qtKey) {
    const Special *s = special(qtKey);
    return s ? s->code : 0;
}

QString RemoteKeyboard::specName(int qtKey) {
    if (const Special *s = special(qtKey)) return QString::fromLatin1(s->name);
    if (qtKey == Qt::Key_Space) return QStringLiteral("space");
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return QString(QChar(u'a' + (qtKey - Qt::Key_A)));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return QString(QChar(u'0' + (qtKey - Qt::Key_0)));
    return {};
}

QString RemoteKeyboard::pasteChordFor(const Press &p) {
    // Shift is kept in the chord because the two forms can mean different things to the remote
    // program; Alt rules a paste out. Ctrl and Meta count the same.
    if (p.key == Qt::Key_V && command(p) && !p.alt) return p.shift ? QStringLiteral("ctrl+shift+v") : QStringLiteral("ctrl+v");
    if (p.key == Qt::Key_Insert && p.shift && !command(p) && !p.alt) return QStringLiteral("shift+Insert");
    return {};
}

QStringList RemoteKeyboard::mods(bool shift, bool ctrl, bool alt, const QSet<QString> &hostCaps) {
    QStringList out;
    if (!hostCaps.contains(QStringLiteral("mods"))) return out;
    if (shift) out << QStringLiteral("shift");
    if (ctrl) out << QStringLiteral("ctrl");
    if (alt) out << QStringLiteral("alt");
    return out;
}

RemoteKeyboard::Route RemoteKeyboard::route(const Press &p, const QSet<QString> &hostCaps) {
    Route r;
    // Releases are ignored because a press already yields everything the host needs, including the
    // key-up message.
    if (p.up) return r;
    if (p.key == Qt::Key_F11) {
        r.kind = p.repeat ? Route::Handled : Route::ToggleImmersive;
        return r;
    }
    if (hostCaps.contains(QStringLiteral("clip"))) {
        if (const QString chord = pasteChordFor(p); !chord.isEmpty()) {
            // Holding the keys down pastes once; the repeats are swallowed so they reach neither
            // the host nor the local window. Without the "clip" capability this block is skipped
            // and Ctrl+V goes out as an ordinary chord.
            r.kind = p.repeat ? Route::Handled : Route::Paste;
            r.chord = chord;
            return r;
        }
    }
    const bool printable = !p.text.isEmpty() && p.text.at(0).unicode() > 31;
    // AltGr sent as Ctrl+Alt: a character other than the key's own is typed as text.
    const bool altGr = p.ctrl && p.alt && printable && p.text.toLower() != keyLabel(p.key);
    if (!altGr && (p.ctrl || p.alt || p.meta)) {
        r.kind = Route::Handled;
        const QString name = specName(p.key);
        // A modified key without a chord name, such as a modifier pressed alone, is still marked
        // handled but sends nothing.
        if (name.isEmpty()) return r;
        QStringList chord;
        if (command(p)) chord << QStringLiteral("ctrl");
        if (p.alt) chord << QStringLiteral("alt");
        if (p.shift) chord << QStringLiteral("shift");
        chord << name;
        r.messages << Json{{"t", "combo"}, {"s", toStd(chord.join(u'+'))}};
        return r;
    }
    if (!altGr) {
        if (const Special *s = special(p.key)) {
            r.kind = Route::Handled;
            // A key message carries no modifiers, so Shift needs a chord here, while the plain key
            // goes as down (0) and then up (1).
            if (p.shift) r.messages << Json{{"t", "combo"}, {"s", toStd(QStringLiteral("shift+") + QString::fromLatin1(s->name))}};
            else r.messages << keyMessage(0, s->code) << keyMessage(1, s->code);
            return r;
        }
    }
    if (!printable) return r;
    r.kind = Route::Handled;
    r.messages << Json{{"t", "text"}, {"s", toStd(p.text)}};
    return r;
}

} // namespace qh
