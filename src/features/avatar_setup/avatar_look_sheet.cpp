/*
 * Asks in a bottom sheet what look an AI picture should have, and turns the sheet's close value
 * into an answer. show passes the texts for the case at hand, waits for the sheet to close and
 * lets answerOf tell a given text from a dismissal.
 */
#include "features/avatar_setup/avatar_look_sheet.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariant>
#include "platform/registry/navigator.h"

namespace qh {

QCoro::Task<std::optional<QString>> AvatarLookSheet::show(bool hasPicture) {
    const QVariantMap properties{{QStringLiteral("hasPicture"), hasPicture},
                                 {QStringLiteral("title"), title(hasPicture)},
                                 {QStringLiteral("explanation"), explanation(hasPicture)}};
    auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(Source)), properties);
    const QVariant answer = co_await std::move(showing);
    co_return answerOf(answer);
}

std::optional<QString> AvatarLookSheet::answerOf(const QVariant &closeValue) {
    // The type decides, not the content: an empty text is still an answer, while a close value of
    // another type means none.
    if (closeValue.typeId() != QMetaType::QString) return std::nullopt;
    return _generate(closeValue.toString());
}

QString AvatarLookSheet::_generate(const QString &fieldText) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Skipping empty parts also trims the ends: "  red   coat " becomes "red coat", and blanks
    // alone become an empty text.
    return fieldText.split(space, Qt::SkipEmptyParts).join(u' ');
}

QString AvatarLookSheet::title(bool hasPicture) {
    return hasPicture ? QStringLiteral("Regenerate with AI") : QStringLiteral("Generate AI Image");
}

QString AvatarLookSheet::explanation(bool hasPicture) {
    return hasPicture ? QStringLiteral("It keeps the person in your current picture. Leave this empty for the usual look.")
                      : QStringLiteral("Leave this empty for the usual look.");
}

} // namespace qh
