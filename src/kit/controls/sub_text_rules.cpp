/*
 * Answers from fixed title lists, matched whole and case-sensitively, so "chat" or "Chat " finds
 * nothing. Each title that spreads its children is also in the underline list; keep that when
 * adding one.
 */
#include "kit/controls/sub_text_rules.h"

#include <QStringList>

namespace qh {

bool SubTextRules::hasUnderline(const QString &text) {
    static const QStringList titles{"History", "Thought Journal", "Your Inner State", "Chat",
                                    "General Chat", "Analysis Chat", "Settings"};
    return titles.contains(text);
}

bool SubTextRules::spreadsChildren(const QString &text) {
    static const QStringList titles{"History", "Thought Journal", "Your Inner State", "Chat", "Settings",
                                    "Analysis Chat"};
    return titles.contains(text);
}

QColor SubTextRules::defaultColor(bool light) {
    return light ? QColor::fromRgba(0xFF1A1A2E) : QColor(Qt::white);
}

} // namespace qh
