/*
 * Runs the avatar picker sheet from opening to result. showAvatarPicker creates a controller,
 * hands it to the sheet and waits for the modal to close; pick and manageProfiles close that modal
 * with the value that becomes the answer. The avatars and the current id stay in the shared
 * service, and this class adds the search text and the id being switched to. A change to any of
 * them goes out as changed(), which also rebuilds the visible rows.
 */
#include "widgets/avatar_picker/avatar_picker_controller.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "services/avatar/current_avatar_service.h"

namespace qh {

QVariant ShownAvatar::value(int role) const {
    // Role numbers are positions in roleNames().
    switch (role) {
    case 0: return option.toMap();
    case 1: return selected;
    default: return busy;
    }
}

AvatarPickerController::AvatarPickerController(QObject *parent) : QObject(parent) {
    auto &service = CurrentAvatarService::instance();
    connect(&service, &CurrentAvatarService::avatarsChanged, this, &AvatarPickerController::changed);
    connect(&service, &CurrentAvatarService::currentAvatarIdChanged, this, &AvatarPickerController::changed);
    // Every change of what the rows show passes through `changed`.
    connect(this, &AvatarPickerController::changed, this, &AvatarPickerController::refreshShown);
    // The connections only catch later changes; this fills the list from what the service already
    // has.
    refreshShown();
}

AvatarPickerController::~AvatarPickerController() = default;

QCoro::Task<std::optional<bool>> AvatarPickerController::showAvatarPicker() {
    auto *controller = new AvatarPickerController;
    QPointer guard(controller);
    auto &navigator = platform::Navigator::instance();
    platform::Modal modal;
    modal.kind = platform::Modal::Kind::Sheet;
    modal.source = QUrl(QStringLiteral("qrc:/Quarnhold/widgets/avatar_picker/AvatarPickerSheet.qml"));
    modal.properties = {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}};
    modal.style = {{QStringLiteral("transparentBackground"), true}, {QStringLiteral("scrollControlled"), true}};
    auto pending = navigator.modals().open(std::move(modal));
    // Read before the wait, while the new sheet is on top; close() and isShown() depend on this
    // id.
    controller->setModalId(navigator.modals().topId());
    const QVariant result = co_await std::move(pending);
    if (guard) guard->deleteLater();
    // Only a close with a bool counts as an answer; any other result is a dismissal.
    if (result.metaType().id() == QMetaType::Bool) co_return result.toBool();
    co_return std::nullopt;
}

QList<AvatarOption> AvatarPickerController::filter(const QList<AvatarOption> &all, const QString &searchText) {
    // " An " becomes "an" and matches both "Anna" and "Jan"; a query of spaces keeps the whole
    // list.
    const QString query = searchText.trimmed().toLower();
    if (query.isEmpty()) return all;
    QList<AvatarOption> shown;
    for (const AvatarOption &a : all)
        if (a.name.toLower().contains(query)) shown.append(a);
    return shown;
}

QString AvatarPickerController::emptyTextFor(bool fullListEmpty, bool shownEmpty, const QString &searchText) {
    if (!shownEmpty) return {};
    // Tested first, so having no avatars wins over a search text.
    if (fullListEmpty) return QStringLiteral("No profiles yet.");
    return QStringLiteral("Nothing matches \"") + searchText.trimmed() + QStringLiteral("\".");
}

void AvatarPickerController::setSearchText(const QString &text) {
    if (_searchText == text) return;
    _searchText = text;
    emit changed();
}

QList<AvatarOption> AvatarPickerController::fullList() const {
    return CurrentAvatarService::instance().latestAvatars().value_or(QList<AvatarOption>());
}

std::optional<QString> AvatarPickerController::currentId() const {
    const auto &id = CurrentAvatarService::instance().currentAvatarId();
    // The service keeps an optional inside an optional; an empty one at either level gives
    // nullopt.
    return id ? *id : std::nullopt;
}

int AvatarPickerController::fullCount() const { return static_cast<int>(fullList().size()); }

void AvatarPickerController::refreshShown() {
    const auto current = currentId();
    std::vector<ShownAvatar> rows;
    // The flag starts false for a new id and is true from then on, so ids a, b, a give two rows.
    QHash<QString, bool> seen;
    for (const AvatarOption &a : filter(fullList(), _searchText)) {
        // Rows are keyed by id: a repeated id would be the same row twice, so it shows once.
        if (std::exchange(seen[a.id], true)) continue;
        rows.push_back(ShownAvatar{a, current && *current == a.id, _switchingId && *_switchingId == a.id});
    }
    _shown.replaceAll(std::move(rows));
}

QString AvatarPickerController::emptyText() const {
    const QList<AvatarOption> all = fullList();
    return emptyTextFor(all.isEmpty(), filter(all, _searchText).isEmpty(), _searchText);
}

bool AvatarPickerController::isShown() const {
    return _modalId != 0 && platform::Navigator::instance().modals().find(_modalId) != nullptr;
}

void AvatarPickerController::close(const QVariant &result) {
    if (_modalId != 0) platform::Navigator::instance().modals().close(_modalId, result);
}

void AvatarPickerController::pick(const QString &avatarId) {
    platform::fireAndForget(pickAsync(avatarId), QStringLiteral("[avatar-picker] switch"));
}

// Takes the id by value, because the coroutine can go on after the caller's reference has ended.
QCoro::Task<> AvatarPickerController::pickAsync(QString avatarId) {
    const auto current = currentId();
    // Tapping the current avatar, or any row while a switch is running, does nothing.
    if ((current && *current == avatarId) || _switchingId) co_return;
    AvatarOption option;
    for (const AvatarOption &a : fullList())
        if (a.id == avatarId) option = a;
    if (option.id.isEmpty()) co_return;
    _switchingId = avatarId;
    emit changed();
    QPointer self(this);
    auto switching = CurrentAvatarService::instance().select(option);
    const bool ok = co_await std::move(switching);
    // The sheet can be dismissed during the wait; then the outcome is neither shown nor used to
    // close anything.
    if (!self || !self->isShown()) co_return;
    self->_switchingId.reset();
    emit self->changed();
    // On failure the sheet stays open with no row busy, so another avatar can be picked.
    if (ok) {
        self->close(true);
        co_return;
    }
    platform::Message message;
    message.kind = QStringLiteral("snackbar");
    message.text = switchFailedText();
    message.duration = std::chrono::seconds(4);
    message.style = {{QStringLiteral("floating"), true}};
    platform::Navigator::instance().messenger().show(std::move(message));
}

void AvatarPickerController::manageProfiles() {
    close(false);
    platform::fireAndForget(platform::Navigator::instance().push(manageRoute()), QStringLiteral("[avatar-picker] manage"));
}

} // namespace qh
