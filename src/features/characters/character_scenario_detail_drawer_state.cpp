/*
 * Backs the detail sheet for one story record, either a character or a scenario, and answers what
 * the view shows from whichever of the two it holds. The static open() builds the state object,
 * whose constructor starts the like and provenance lookups at once, then shows the sheet and frees
 * the object after it closes. The lookups and the like toggle are coroutines that can outlast the
 * drawer, so they hold it through a QPointer and test that after waiting. Results land in members
 * and are announced with changed(). The record is shared with the opener, so a new like count is
 * seen there too.
 */
#include "features/characters/character_scenario_detail_drawer_state.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include "base/config/env_config.h"
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/characters/store/user_creations_service.h"
#include "features/characters/edit_dialogs.h"
#include "core/signed_in_user.h"
#include "features/characters/store/character_service.h"
#include "features/characters/store/scenario_service.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "services/story/story_provenance.h"
#include "services/activity/user_activity_service.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace {

const QUrl kDrawerView(QStringLiteral("qrc:/Quarnhold/features/characters/CharacterScenarioDetailDrawer.qml"));

QString present(const std::optional<QString> &text) { return text.value_or(QString()); }

void navLog(const QString &text) { qDebug().noquote() << QStringLiteral("\U0001F9ED ") + text; }

// Takes the QPointer by value so it lives in the coroutine frame for as long as the sheet is up.
// open() gives the drawer no parent, so the deletion at the end is what ends its life; the test
// before it covers a drawer destroyed some other way in the meantime.
QCoro::Task<> showDrawer(QPointer<CharacterScenarioDetailDrawerState> drawer) {
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    options.style.insert(QStringLiteral("heightFactor"), 0.9);
    const QVariantMap properties{{QStringLiteral("drawer"), QVariant::fromValue<QObject *>(drawer.data())}};
    const QVariant closed = co_await platform::Navigator::instance().showBottomSheet(kDrawerView, properties, options);
    Q_UNUSED(closed);
    // The view lets go of the drawer within this turn of the event loop.
    if (drawer) drawer->deleteLater();
}

} // namespace

// A null record is replaced by an empty one, so the accessors can dereference the pointer without
// testing it. The other kind's pointer stays null, and that is how toggleLike() tells the two
// apart.
CharacterScenarioDetailDrawerState::CharacterScenarioDetailDrawerState(std::shared_ptr<CharacterCard> character, Actions actions,
                                                                       platform::cloud::CloudDb *db, QObject *parent)
    : QObject(parent), _character(character ? std::move(character) : std::make_shared<CharacterCard>()),
      _actions(std::move(actions)), _db(db) {
    start();
}

CharacterScenarioDetailDrawerState::CharacterScenarioDetailDrawerState(std::shared_ptr<ScenarioCard> scenario, Actions actions,
                                                                       platform::cloud::CloudDb *db, QObject *parent)
    : QObject(parent), _scenario(scenario ? std::move(scenario) : std::make_shared<ScenarioCard>()),
      _actions(std::move(actions)), _db(db) {
    start();
}

CharacterScenarioDetailDrawerState::~CharacterScenarioDetailDrawerState() = default;

// Returns without waiting for the sheet to close. The lookups begun in the constructor may still
// be running when the sheet appears; their values reach the view later through changed().
void CharacterScenarioDetailDrawerState::open(std::shared_ptr<CharacterCard> character, Actions actions) {
    QPointer drawer(new CharacterScenarioDetailDrawerState(std::move(character), std::move(actions)));
    platform::fireAndForget(showDrawer(drawer), QStringLiteral("[DetailDrawer] open"));
}

void CharacterScenarioDetailDrawerState::open(std::shared_ptr<ScenarioCard> scenario, Actions actions) {
    QPointer drawer(new CharacterScenarioDetailDrawerState(std::move(scenario), std::move(actions)));
    platform::fireAndForget(showDrawer(drawer), QStringLiteral("[DetailDrawer] open"));
}

// Shared by both constructors, after the record is in place. The two lookups run independently and
// may finish in either order, so neither may rely on the other's result.
void CharacterScenarioDetailDrawerState::start() {
    const QString id = isScenario() ? _scenario->id : _character->id;
    const std::optional<QString> creator = isScenario() ? _scenario->creatorId : _character->creatorId;
    const bool isPublic = isScenario() ? _scenario->isPublic : _character->isPublic;
    const bool scene = isScenario();

    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine frame, while captures would stay in the lambda object, which is gone once
    // start() returns and the coroutine is still waiting.
    auto likeCheck = [](platform::cloud::CloudDb *db, bool scene, QString id,
                        QPointer<CharacterScenarioDetailDrawerState> self) -> QCoro::Task<> {
        bool liked = false;
        if (scene) {
            ScenarioService service(db);
            liked = co_await service.hasUserLikedScenario(id);
        } else {
            CharacterService service(db);
            liked = co_await service.hasUserLikedCharacter(id);
        }
        // The sheet may have been closed and the drawer deleted during the wait, so no member is
        // touched before this test.
        if (!self) co_return;
        self->_liked = liked;
        emit self->changed();
    };
    platform::fireAndForget(likeCheck(_db, scene, id, QPointer(this)), QStringLiteral("[DetailDrawer] like check"));

    auto provenance = [](platform::cloud::CloudDb *db, std::optional<QString> creator, bool isPublic,
                         QPointer<CharacterScenarioDetailDrawerState> self) -> QCoro::Task<> {
        const QString label = co_await StoryProvenance::provenanceLabel(creator, isPublic, db);
        // An empty label counts as nothing to show: the member keeps its value and the view is not
        // told to refresh.
        if (!self || label.isEmpty()) co_return;
        self->_provenance = label;
        emit self->changed();
    };
    platform::fireAndForget(provenance(_db, creator, isPublic, QPointer(this)), QStringLiteral("[DetailDrawer] provenance"));

    // The view is counted when the drawer is constructed, whatever becomes of the two lookups.
    if (scene) UserActivityService::trackScenarioViewed(id);
    else UserActivityService::trackCharacterViewed(id);
}

QString CharacterScenarioDetailDrawerState::picture() const {
    return isScenario() ? present(_scenario->picture) : _character->imageUrl();
}

// A scenario with a missing or an empty title reads "Untitled"; a character's name is returned as
// it is, even when empty.
QString CharacterScenarioDetailDrawerState::displayName() const {
    if (!isScenario()) return _character->name;
    return _scenario->title && !_scenario->title->isEmpty() ? *_scenario->title : QStringLiteral("Untitled");
}

QString CharacterScenarioDetailDrawerState::subtitle() const {
    return isScenario() ? present(_scenario->summary) : present(_character->tagline);
}

qint64 CharacterScenarioDetailDrawerState::likes() const { return isScenario() ? _scenario->likes : _character->likes; }
QString CharacterScenarioDetailDrawerState::category() const { return isScenario() ? QString() : _character->category; }
QString CharacterScenarioDetailDrawerState::about() const { return isScenario() ? QString() : present(_character->about); }
QString CharacterScenarioDetailDrawerState::backstory() const { return isScenario() ? QString() : present(_character->backstory); }
QString CharacterScenarioDetailDrawerState::description() const { return isScenario() ? present(_scenario->description) : QString(); }
QStringList CharacterScenarioDetailDrawerState::tags() const { return isScenario() ? _scenario->tags : QStringList(); }
// Blank entries would leave a heading over nothing.
QStringList CharacterScenarioDetailDrawerState::goals() const { return isScenario() ? ScenarioCard::filled(_scenario->goals) : QStringList(); }
QStringList CharacterScenarioDetailDrawerState::characters() const {
    return isScenario() ? ScenarioCard::filled(_scenario->characters) : QStringList();
}

// The shown count and liked state change only after the service has answered, so a failed save has
// nothing to roll back.
void CharacterScenarioDetailDrawerState::toggleLike() {
    // The records are held here too, so a sheet closed mid-toggle leaves the opener's count alone.
    auto run = [](platform::cloud::CloudDb *db, std::shared_ptr<CharacterCard> character, std::shared_ptr<ScenarioCard> scenario,
                  QPointer<CharacterScenarioDetailDrawerState> self) -> QCoro::Task<> {
        // Three outcomes: true means the record is now liked, false that the like was taken away,
        // and no value that the change was not saved.
        std::optional<bool> now;
        if (scenario) {
            ScenarioService service(db);
            now = co_await service.toggleLikeScenario(scenario->id);
        } else {
            CharacterService service(db);
            now = co_await service.toggleLikeCharacter(character->id);
        }
        // With the sheet gone, neither the count nor a message follows, even if the service saved
        // the change.
        if (!self) co_return;
        platform::Message message;
        message.kind = QStringLiteral("snackbar");
        message.duration = std::chrono::seconds(2);
        if (!now) {
            message.text = QStringLiteral("Couldn't save your like. Try again.");
            platform::Navigator::instance().snackbar().show(std::move(message));
            co_return;
        }
        // A reference into the shared record, so the opener's copy of the card gets the new count
        // as well.
        qint64 &likes = scenario ? scenario->likes : character->likes;
        // Moves the local count by one instead of reading it back: 5 becomes 6 on a like and 4 on
        // an unlike. An unlike at 0 stays at 0, so a stale count never shows as negative.
        likes = *now ? likes + 1 : std::max<qint64>(0, likes - 1);
        self->_liked = *now;
        emit self->changed();
        if (scenario) message.text = *now ? QStringLiteral("You liked this scene!") : QStringLiteral("You unliked this scene");
        else message.text = *now ? QStringLiteral("You liked this character!") : QStringLiteral("You unliked this character");
        platform::Navigator::instance().snackbar().show(std::move(message));
    };
    platform::fireAndForget(run(_db, _character, _scenario, QPointer(this)), QStringLiteral("[DetailDrawer] like"));
}

// Leaves the sheet open by itself; closing it, if wanted, is up to the callback.
void CharacterScenarioDetailDrawerState::play() {
    if (_actions.onPlay) _actions.onPlay();
}

// The opener's callback replaces the default step back, so a callback given here has to take the
// sheet down itself.
void CharacterScenarioDetailDrawerState::close() {
    if (_actions.onClose) _actions.onClose();
    else platform::Navigator::instance().back();
}

// Splits at the first underscore only, so "u1_av_2" gives user "u1" and avatar "av_2". An id
// without an underscore, or with nothing on one side of it as in "u1_" or "_av", gives no value.
std::optional<CharacterScenarioDetailDrawerState::CreatorIds>
CharacterScenarioDetailDrawerState::creatorIds(const std::optional<QString> &creatorId) {
    if (!creatorId || creatorId->isEmpty()) return std::nullopt;
    const qsizetype at = creatorId->indexOf(u'_');
    if (at < 0) return std::nullopt;
    CreatorIds ids{creatorId->left(at), creatorId->mid(at + 1)};
    if (ids.userId.isEmpty() || ids.avatarId.isEmpty()) return std::nullopt;
    return ids;
}

// The first two tests exist for their separate log lines; creatorIds() would refuse those ids as
// well.
void CharacterScenarioDetailDrawerState::openCreator() {
    const std::optional<QString> creator = isScenario() ? _scenario->creatorId : _character->creatorId;
    navLog(QStringLiteral("[DRAWER NAV] Picture tapped: ") + displayName() + QStringLiteral(", creator: ") + present(creator));
    if (!creator || creator->isEmpty()) {
        navLog(QStringLiteral("[DRAWER NAV] CreatorId is null or empty"));
        return;
    }
    if (!creator->contains(u'_')) {
        navLog(QStringLiteral("[DRAWER NAV] CreatorId missing underscore: ") + *creator);
        return;
    }
    const auto ids = creatorIds(creator);
    if (!ids) {
        // Reached when an underscore is there but one side is empty. The sections cut at the same
        // first underscore, so "u1_" is logged as "u1" and an empty text.
        navLog(QStringLiteral("[DRAWER NAV] Cannot navigate - userId or avatarId is null: ") + creator->section(u'_', 0, 0) +
               QStringLiteral(", ") + creator->section(u'_', 1));
        return;
    }
    navLog(QStringLiteral("[DRAWER NAV] Opening profile ") + ids->userId + QStringLiteral(" / ") + ids->avatarId);
    // Goes back before pushing, so the profile opens over the screen that was under the sheet and
    // not over the sheet. The ids are local copies and do not depend on the drawer.
    platform::Navigator::instance().back();
    const QVariantMap arguments{{QStringLiteral("userId"), ids->userId},
                                {QStringLiteral("avatarId"), ids->avatarId},
                                {QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments),
                            QStringLiteral("[DRAWER NAV] profile"));
}

// Takes just the host from the configured origin, so a port or path there is dropped and the link
// is https in every case. An empty id or host gives an empty string, which shareMessage() treats
// as having no link.
QString CharacterScenarioDetailDrawerState::storyLink(bool scenario, const QString &id) {
    // The form AppLinkService gives its story links; the app layer sits above this one.
    const QString host = QUrl(EnvConfig::websiteOrigin()).host().toLower();
    if (id.isEmpty() || host.isEmpty()) return QString();
    // Encoding the id keeps it a single path segment: "a/b (1)" becomes "a%2Fb%20(1)". The listed
    // marks are left as they are, the same set JavaScript's encodeURIComponent leaves.
    return QStringLiteral("https://") + host + (scenario ? QStringLiteral("/scenario/") : QStringLiteral("/character/")) +
           QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral("-_.!~*'()")));
}

QString CharacterScenarioDetailDrawerState::shareWithoutLinkText() const {
    if (isScenario()) {
        QString text = QStringLiteral("Check out this scene: ") + displayName();
        if (_scenario->summary) text += QStringLiteral(" - ") + *_scenario->summary;
        return text;
    }
    QString text = QStringLiteral("Check out this character: ") + _character->name;
    if (_character->tagline) text += QStringLiteral(" - ") + *_character->tagline;
    return text;
}

// Falls back to the text without a link when the id is empty or no link can be built, so the
// result is never empty.
QString CharacterScenarioDetailDrawerState::shareMessage() const {
    const QString id = isScenario() ? _scenario->id : _character->id;
    if (id.isEmpty()) {
        qDebug().noquote() << (isScenario() ? "Scene data is invalid for sharing (ID missing or scene null)."
                                            : "Character data is invalid for sharing (ID missing or character null).");
        return shareWithoutLinkText();
    }
    const QString link = storyLink(isScenario(), id);
    if (link.isEmpty()) {
        qDebug().noquote() << "Failed to generate a valid share link.";
        return shareWithoutLinkText();
    }
    QString text;
    if (isScenario()) {
        // An untitled scene is called "Scene" next to a link, not "Untitled" as displayName() has
        // it in the fallback text.
        const QString name = _scenario->title && !_scenario->title->isEmpty() ? *_scenario->title : QStringLiteral("Scene");
        text = QStringLiteral("Check out this scene: ") + name;
        if (_scenario->summary && !_scenario->summary->isEmpty()) text += QStringLiteral(" - ") + *_scenario->summary;
    } else {
        const QString name = _character->name.isEmpty() ? QStringLiteral("Character") : _character->name;
        text = QStringLiteral("Check out this character: ") + name;
        if (_character->tagline && !_character->tagline->isEmpty()) text += QStringLiteral(" - ") + *_character->tagline;
    }
    // A character named Mira with the tagline "Sea witch" gives "Check out this character: Mira -
    // Sea witch", a blank line, then the link.
    return text + QStringLiteral("\n\n") + link;
}

void CharacterScenarioDetailDrawerState::share() {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(shareMessage());
    platform::fireAndForget(ZqToast::show(QStringLiteral("Copied to the clipboard")), QStringLiteral("[DetailDrawer] share"));
}

// Reads the signed-in user on each call, so a change of account counts from the next call on.
bool CharacterScenarioDetailDrawerState::canEdit() const {
    const std::optional<QString> creator = isScenario() ? _scenario->creatorId : _character->creatorId;
    return UserCreationsService::isCreatedBy(creator.value_or(QString()), SignedInUser::uid());
}

// Tests canEdit() again, so a call from the view does nothing for someone who did not create the
// record.
void CharacterScenarioDetailDrawerState::edit() {
    if (!canEdit()) return;
    // Copied out so that afterSave does not capture the drawer, which may be deleted before the
    // edit is saved. Without an onClose callback a save closes nothing here, unlike close(), which
    // then steps back.
    std::function<void()> onClose = _actions.onClose;
    std::function<void()> afterSave = [onClose] {
        if (onClose) onClose();
    };
    const QString id = isScenario() ? _scenario->id : _character->id;
    auto opening = isScenario() ? EditDialogs::showEditScenarioDialog(id, afterSave, _db)
                                : EditDialogs::showEditCharacterDialog(id, afterSave, _db);
    platform::fireAndForget(std::move(opening), QStringLiteral("[DetailDrawer] edit"));
}

} // namespace qh
