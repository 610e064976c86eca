#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh::fixed_dialogs {

inline const QString NoAvatarTitle = QStringLiteral("Avatar Required");
// The first paragraph before a play action, and before creating a character or scene.
inline const QString NoAvatarGeneral = QStringLiteral("You need to select an avatar before proceeding with this action.");
inline const QString NoAvatarCreate = QStringLiteral("You need to select an avatar before creating a character or scene.");
inline const QString NoAvatarQuestion = QStringLiteral("Would you like to select an avatar now?");

// The avatar-required alert, closed only by its buttons; "Select Avatar" opens the settings
// page. Completes when it closes.
QCoro::Task<> showNoAvatarSelectedDialog(QString firstParagraph = NoAvatarGeneral);

// Whether the person has a current avatar, read afresh (a signed-out person has none); without
// one the alert is shown and, once it has closed, the answer is false.
QCoro::Task<bool> checkAvatarSelected(QString firstParagraph = NoAvatarGeneral);
// The current avatar's id, read afresh from the stored copy or the cloud; none when signed out.
QCoro::Task<std::optional<QString>> currentAvatarIdAfresh();

} // namespace qh::fixed_dialogs
