/*
 * Works out what the avatar tile shows from four inputs: the latest list's length, a count known
 * earlier, the selected avatar and whether its stream has delivered. The constructor seeds the
 * cached values; the list signal and the stream both lead to update(), which runs decide and emits
 * changed() only for a different view. openPicker waits for the sheet and passes a successful
 * switch on as switched().
 */
#include "widgets/avatar_picker/avatar_switcher_tile_model.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "services/avatar/current_avatar_service.h"
#include "widgets/avatar_picker/avatar_picker_controller.h"
#include "widgets/current_profile_feed.h"

namespace qh {

AvatarSwitcherTileModel::AvatarSwitcherTileModel(QObject *parent) : QObject(parent) {
    auto &service = CurrentAvatarService::instance();
    _knownCount = service.latestAvatarCount();
    // A cached value only: _selectedDelivered stays false until the stream calls applySelected.
    _selected = CurrentProfileFeed::knownSelected();
    connect(&service, &CurrentAvatarService::avatarsChanged, this, &AvatarSwitcherTileModel::update);
    QPointer self(this);
    _selectedHandle = CurrentProfileFeed::watchSelected([self](const CurrentProfileFeed::Selected &selected) {
        if (self) self->applySelected(selected);
    });
    update();
}

AvatarSwitcherTileModel::~AvatarSwitcherTileModel() = default;

QString AvatarSwitcherTileModel::textOf(const QVariantMap &map, const QString &key) {
    const QVariant v = map.value(key);
    if (!v.isValid() || v.isNull()) return {};
    return v.toString();
}

AvatarSwitcherTileModel::View AvatarSwitcherTileModel::decide(std::optional<int> listLength, std::optional<int> knownCount,
                                                              const std::optional<QVariantMap> &selected,
                                                              bool selectedDelivered) {
    // A delivered list wins over the known count: length 1 with a known count of 5 hides the tile,
    // while no list and a count of 4 leave 3 others.
    const int count = listLength ? *listLength : knownCount.value_or(0);
    if (count < 2) return {};
    const QString id = selected ? textOf(*selected, QStringLiteral("id")) : QString();
    if (id.isEmpty()) {
        // The stream has answered without an avatar id, so there is nothing left to hold space
        // for.
        if (selectedDelivered) return {};
        // Reserves the row's exact space while the current avatar is still loading.
        return {Mode::Holding, AvatarOption{QString(), QStringLiteral(" "), QString(), QString()}, count - 1};
    }
    AvatarOption option{id, textOf(*selected, QStringLiteral("name")), textOf(*selected, QStringLiteral("imageUrl")),
                        textOf(*selected, QStringLiteral("description"))};
    return {Mode::Row, option, count - 1};
}

void AvatarSwitcherTileModel::applySelected(const std::optional<QVariantMap> &selected) {
    _selected = selected;
    // Set even for nullopt, which turns a holding row into a hidden one.
    _selectedDelivered = true;
    update();
}

void AvatarSwitcherTileModel::update() {
    const auto &avatars = CurrentAvatarService::instance().latestAvatars();
    const std::optional<int> length = avatars ? std::optional<int>(int(avatars->size())) : std::nullopt;
    const View view = decide(length, _knownCount, _selected, _selectedDelivered);
    if (view == _view) return;
    _view = view;
    emit changed();
}

void AvatarSwitcherTileModel::openPicker() {
    if (_view.mode != Mode::Row) return;
    QPointer self(this);
    // self is a parameter, not a capture: parameters are copied into the coroutine frame, while
    // the lambda object is gone after this statement.
    auto task = [](QPointer<AvatarSwitcherTileModel> self) -> QCoro::Task<> {
        auto picking = AvatarPickerController::showAvatarPicker();
        const std::optional<bool> result = co_await std::move(picking);
        if (self && result == true) emit self->switched();
    }(self);
    platform::fireAndForget(std::move(task), QStringLiteral("[avatar-switcher] picker"));
}

} // namespace qh
