#pragma once
#include <QChar>
#include <QString>

namespace qh {

// The chat's one notion of white space: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF. QString::trimmed keeps
// U+FEFF, which model text does carry, so every "trim" of the chat goes through here.
class ChatTrim {
public:
    static bool isSpace(QChar c);
    static QString trim(const QString &text);
    static QString left(const QString &text);
    static QString right(const QString &text);
};

} // namespace qh
