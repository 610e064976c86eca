/*
 * Fills the chip from the home controller, taking the cached avatar when there is one and waiting
 * for a read otherwise. Loads may overlap, and the generation counter lets only the latest write
 * its result.
 */
#include "shell/desktop_account_chip.h"

#include <QPointer>
#include "core/signed_in_user.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

DesktopAccountChip::DesktopAccountChip(QObject *parent) : QObject(parent) {
    platform::fireAndForget(load(), QStringLiteral("[rail] account chip"));
    // Only a home controller that exists now is followed; a later one is not.
    if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
        connect(home.get(), &HomeController::avatarVersionChanged, this,
                [this] { platform::fireAndForget(load(), QStringLiteral("[rail] account chip")); });
    }
}

DesktopAccountChip::~DesktopAccountChip() = default;

QCoro::Task<> DesktopAccountChip::load() {
    const int generation = ++_loadGeneration;
    const QString uid = SignedInUser::uid();
    QPointer<DesktopAccountChip> self(this);
    auto home = platform::Registry::instance().tryFind<HomeController>();
    if (!home) co_return;
    std::optional<Json> avatar = home->cachedCurrentAvatar();
    if (!avatar) {
        QCoro::Task<std::optional<Json>> reading = home->getCurrentAvatar();
        avatar = co_await std::move(reading);
    }
    // The wait may have outlived the chip, so self is tested before a member is read. The other
    // two tests drop a result that was overtaken or belongs to another user.
    if (!self || _loadGeneration != generation || SignedInUser::uid() != uid) co_return;
    // A missing avatar, or a field that is absent or not a string, gives an empty text, which
    // clears the old value.
    const auto text = [&](const char *key) {
        return avatar && avatar->is_object() && avatar->contains(key) && (*avatar)[key].is_string()
                   ? QString::fromStdString((*avatar)[key].get<std::string>())
                   : QString();
    };
    _name = text("name");
    _imageUrl = text("imageUrl");
    emit changed();
}

} // namespace qh
