#pragma once
#include <QString>

namespace qh {

// The text field dictation types into: its text and cursor.
class DictationTarget {
public:
    virtual ~DictationTarget() = default;
    virtual QString text() const = 0;
    // The cursor as a UTF-16 offset; outside the text means its end.
    virtual int cursor() const = 0;
    virtual void setText(const QString &text, int cursor) = 0;
};

} // namespace qh
