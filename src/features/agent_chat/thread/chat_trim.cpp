/*
 * Trims text at either end by testing UTF-16 units against one fixed set of white space.
 */
#include "features/agent_chat/thread/chat_trim.h"

namespace qh {

bool ChatTrim::isSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u == 0x20 || (u >= 0x09 && u <= 0x0D)) return true;
    // Ordinary text leaves here, before the longer list of rarer spaces.
    if (u < 0x85) return false;
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString ChatTrim::trim(const QString &text) { return left(right(text)); }

QString ChatTrim::left(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    // With nothing to cut, the same string is returned and its data shared.
    return i == 0 ? text : text.mid(i);
}

QString ChatTrim::right(const QString &text) {
    qsizetype n = text.size();
    while (n > 0 && isSpace(text[n - 1])) --n;
    return n == text.size() ? text : text.left(n);
}

} // namespace qh
