#pragma once
#include <QString>
#include <functional>
#include <memory>

namespace qh {

// The text field dictation types into: its text and cursor.
class DictationTarget {
public:
    virtual ~DictationTarget() = default;
    virtual QString text() const = 0;
    // The cursor as a UTF-16 offset; outside the text means its end.
    virtual int cursor() const = 0;
    virtual void setText(const QString &text, int cursor) = 0;

    // A field made of three functions, for a controller that keeps its text in a property.
    static std::shared_ptr<DictationTarget> of(std::function<QString()> text, std::function<int()> cursor,
                                               std::function<void(const QString &, int)> setText);
};

} // namespace qh
