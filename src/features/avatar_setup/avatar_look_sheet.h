#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The question asked before an AI picture of an avatar is drawn: what look it should have. The
// answer is a text (empty = the usual look), or none when the sheet was closed otherwise.
class AvatarLookSheet {
public:
    AvatarLookSheet() = delete;

    static constexpr int MaxLength = 300;
    static constexpr const char *Source = "qrc:/Quarnhold/features/avatar_setup/AvatarLookSheet.qml";

    static QCoro::Task<std::optional<QString>> show(bool hasPicture);
    // Every run of white space becomes one blank; none before or after.
    static QString _generate(const QString &fieldText);
    static QString title(bool hasPicture);
    static QString explanation(bool hasPicture);
    // What the sheet's close value means: a text when "Generate" was used, else none.
    static std::optional<QString> answerOf(const QVariant &closeValue);
};

} // namespace qh
