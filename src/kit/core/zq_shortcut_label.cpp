/*
 * Rewrites chord texts into one fixed spelling per platform. Both toLinux and toMac go through
 * parseChord, which reduces the text to three modifier flags and a key; each then writes the
 * modifiers in its own order. Text that does not parse is returned as it came.
 */
#include "kit/core/zq_shortcut_label.h"

#include <QRegularExpression>

namespace qh {

namespace {

struct ParsedChord {
    bool command = false;
    bool shift = false;
    bool option = false;
    QString key;
};

// Nullopt when the text is not a chord of known modifiers and one key.
std::optional<ParsedChord> parseChord(const QString &chord) {
    // Pieces are split at a plus sign or at blanks, and empty ones are dropped. "Ctrl++" therefore
    // leaves one piece and counts as no chord.
    static const QRegularExpression separators(QStringLiteral("\\s*\\+\\s*|\\s+"));
    const QStringList pieces = chord.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    ParsedChord parsed;
    // All pieces but the last must be modifiers. Setting flags makes their order and repetition
    // irrelevant.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString m = pieces[i].toLower();
        // Ctrl and Cmd words share one flag, so "Cmd+K" reads "Ctrl+K" on Linux and "Ctrl+K" reads
        // "⌘K" on a Mac.
        if (m == u"ctrl" || m == u"control" || m == u"cmd" || m == u"command") parsed.command = true;
        else if (m == u"shift") parsed.shift = true;
        else if (m == u"alt" || m == u"option") parsed.option = true;
        else return std::nullopt;
    }
    parsed.key = pieces.last();
    return parsed;
}

} // namespace

QString ZqShortcutLabel::of(const QString &chord) { return toLinux(chord); }

std::optional<QString> ZqShortcutLabel::maybe(const std::optional<QString> &chord) {
    if (!chord) return std::nullopt;
    return of(*chord);
}

QString ZqShortcutLabel::macKey(const QString &key) {
    const QString k = key.toLower();
    if (k == u"enter" || k == u"return") return QStringLiteral("↩");
    if (k == u"esc" || k == u"escape") return QStringLiteral("⎋");
    if (k == u"space") return QStringLiteral("Space");
    if (k == u"backspace" || k == u"delete") return QStringLiteral("⌫");
    if (k == u"tab") return QStringLiteral("⇥");
    // Only single characters are raised to upper case; longer names such as "F5" keep their
    // spelling.
    if (key.size() == 1) return key.toUpper();
    return key;
}

QString ZqShortcutLabel::toMac(const QString &chord) {
    const auto parsed = parseChord(chord);
    if (!parsed) return chord;
    QString out;
    if (parsed->option) out += QStringLiteral("⌥");
    if (parsed->shift) out += QStringLiteral("⇧");
    if (parsed->command) out += QStringLiteral("⌘");
    return out + macKey(parsed->key);
}

QString ZqShortcutLabel::toLinux(const QString &chord) {
    const auto parsed = parseChord(chord);
    if (!parsed) return chord;
    QStringList parts;
    // The output order is fixed whatever the input's: "alt+shift+ctrl+p" becomes
    // "Ctrl+Shift+Alt+P".
    if (parsed->command) parts << QStringLiteral("Ctrl");
    if (parsed->shift) parts << QStringLiteral("Shift");
    if (parsed->option) parts << QStringLiteral("Alt");
    const QString k = parsed->key.toLower();
    QString key = parsed->key;
    if (k == u"enter" || k == u"return") key = QStringLiteral("Enter");
    else if (k == u"esc" || k == u"escape") key = QStringLiteral("Esc");
    else if (k == u"space") key = QStringLiteral("Space");
    else if (k == u"backspace" || k == u"delete") key = QStringLiteral("Backspace");
    else if (k == u"tab") key = QStringLiteral("Tab");
    else if (key.size() == 1) key = key.toUpper();
    parts << key;
    return parts.join(u'+');
}

} // namespace qh
