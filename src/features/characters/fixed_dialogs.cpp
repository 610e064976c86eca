/*
 * Guards actions that need a current avatar. checkAvatarSelected reads the id afresh and answers
 * true when there is one; otherwise it waits for the alert to close and answers false. Confirming
 * the alert merely opens the settings page, so the caller's action is not resumed and has to be
 * started again.
 */
#include "features/characters/fixed_dialogs.h"

#include <QUrl>
#include <QVariantMap>
#include <memory>
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"

namespace qh::fixed_dialogs {

QCoro::Task<std::optional<QString>> currentAvatarIdAfresh() {
    // A controller of its own holds no cached avatar, so the answer is today's, not the shared one's.
    auto home = std::make_shared<HomeController>();
    std::optional<QString> id;
    // A read that throws leaves the id empty, so the caller sees the same result as for a person
    // without an avatar.
    try {
        auto reading = home->getCurrentAvatar();
        const std::optional<Json> avatar = co_await std::move(reading);
        if (avatar && avatar->is_object()) {
            // The id is trimmed before the test, so one of blanks alone counts as none.
            const QString found = json::text(*avatar, "id").trimmed();
            if (!found.isEmpty()) id = found;
        }
    } catch (...) {
    }
    co_return id;
}

QCoro::Task<> showNoAvatarSelectedDialog(QString firstParagraph) {
    const QVariantMap properties{{QStringLiteral("title"), NoAvatarTitle},
                                 {QStringLiteral("message"), firstParagraph + QStringLiteral("\n\n") + NoAvatarQuestion},
                                 {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                                 {QStringLiteral("confirmText"), QStringLiteral("Select Avatar")},
                                 {QStringLiteral("destructive"), false}};
    platform::Modal options;
    options.dismissible = false;
    auto asking = platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml")), properties, options);
    const QVariant answer = co_await std::move(asking);
    // The type is checked first because toBool also converts other values, such as the text
    // "true"; a dialog closed with no value or with something else counts as a refusal.
    if (answer.typeId() == QMetaType::Bool && answer.toBool())
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/settings")), QStringLiteral("[Avatar Required] settings"));
}

QCoro::Task<bool> checkAvatarSelected(QString firstParagraph) {
    auto reading = currentAvatarIdAfresh();
    const std::optional<QString> id = co_await std::move(reading);
    if (id) co_return true;
    auto showing = showNoAvatarSelectedDialog(firstParagraph);
    // Awaited so that the false answer arrives after the alert has gone, not while it still covers
    // the page.
    co_await std::move(showing);
    co_return false;
}

} // namespace qh::fixed_dialogs
