/*
 * Keeps the state behind the create sheet and carries out its actions. show() makes the state,
 * opens the view on it and frees it once the sheet has closed. The actions the view calls start
 * coroutines that nobody waits for, so these hold a QPointer and test it, and _shown, before using
 * the sheet after a wait. _busy and _checkingPicture keep a creation and an upload from
 * overlapping, and the view reads its labels and notes from the same fields. A successful creation
 * closes the sheet first, then tells the caller, then opens the story.
 */
#include "features/characters/story_create_sheet.h"

#include <QDebug>
#include <QUrl>
#include "base/api/quarnhold_api_service.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "features/characters/fixed_dialogs.h"
#include "features/characters/story_edit_flows.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "platform/registry/navigator.h"
#include "services/activity/user_activity_service.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace {

const QUrl kCreateSheetView(QStringLiteral("qrc:/Quarnhold/features/characters/StoryCreateSheet.qml"));

// The picker a sheet starts with. An empty result is passed on as it is, and _pickPicture() takes
// it to mean that nothing was chosen.
QCoro::Task<std::optional<QString>> pickStoryPictureFile() {
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose a picture");
    request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)")};
    auto picking = platform::Pickers::current().pickFile(request);
    const std::optional<QString> path = co_await std::move(picking);
    co_return path;
}

// The story screen of this build is the route of the character or scene.
void openNewStory(StoryKind kind, const QString &id) {
    // The id is encoded so that it stays one segment of the route: "a/b c" for a character becomes
    // "/character/a%2Fb%20c". Unencoded, its slash would read as a further segment.
    const QString route = (kind == StoryKind::Scenario ? QStringLiteral("/scenario/") : QStringLiteral("/character/"))
                          + QString::fromUtf8(QUrl::toPercentEncoding(id));
    platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[StoryCreate] open"));
}

// Touches no sheet state, so a coroutine can still report a failure after its sheet is gone.
void sheetToast(const QString &text) { platform::fireAndForget(ZqToast::show(text), QStringLiteral("[StoryCreate] toast")); }

} // namespace

StoryCreateSheetState::StoryCreateSheetState(StoryKind kind, Generator generator, std::function<void()> onCreated, QObject *parent)
    : QObject(parent), _kind(kind), _generator(std::move(generator)), _onCreated(std::move(onCreated)), _picker(pickStoryPictureFile),
      _opener(openNewStory) {
    // Not waited for, so the sheet opens without the answer; until it comes _draws stays empty and
    // the picture note keeps its general wording.
    platform::fireAndForget(askWhetherPicturesAreDrawn(), QStringLiteral("[StoryCreate] pictures"));
}

// Sets _draws from the "pictures" text of the status answer: "none" gives false, other non-empty
// text gives true. A status other than 200, a missing text or an exception leaves _draws unknown,
// which the sheet can live with, so a failure is logged and not shown.
QCoro::Task<> StoryCreateSheetState::askWhetherPicturesAreDrawn() {
    QPointer self(this);
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/speech/status"));
        const ApiClient::Response response = co_await std::move(asking);
        if (!self || response.status != 200) co_return;
        const QString pictures = json::string(parseJson(response.body), "pictures");
        if (pictures.isEmpty()) co_return;
        _draws = pictures != QLatin1String("none");
        emit changed();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[StoryCreate] could not ask whether pictures are drawn:" << e.what();
    }
}

// Owns the state for the life of the sheet: it is made without a parent, so the deleteLater() at
// the end is what frees it.
QCoro::Task<> StoryCreateSheetState::show(Generator generator, StoryKind kind, std::function<void()> onCreated, QString description) {
    QPointer state(new StoryCreateSheetState(kind, std::move(generator), std::move(onCreated)));
    state->setDescription(description);
    auto &nav = platform::Navigator::instance();
    const QVariantMap properties{{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(state.data())}};
    auto showing = nav.showBottomSheet(kCreateSheetView, properties);
    // The id has to be read between starting the sheet and waiting for it. A QCoro task runs as
    // soon as it is called, so the topmost modal is asked for here; after the wait the sheet has
    // already closed. close() needs this id.
    if (state) state->setModalId(nav.modals().topId());
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
    if (!state) co_return;
    // The sheet can also end without close() having run. Clearing _shown here makes coroutines
    // still in flight stop before they act on it.
    state->markClosed();
    state->deleteLater();
}

QString StoryCreateSheetState::title() const { return isScenario() ? QStringLiteral("New scene") : QStringLiteral("New character"); }

QString StoryCreateSheetState::subtitle() const {
    return isScenario() ? QStringLiteral("A situation to play — anywhere, any genre, any stakes.")
                        : QStringLiteral("Someone to talk to — a mentor, a rival, a friend, anyone.");
}

QString StoryCreateSheetState::hint() const {
    return isScenario() ? QStringLiteral("Where are you, what's happening, and what's at stake?")
                        : QStringLiteral("Who are they? How do they talk, what do they want, what are they hiding?");
}

// The position in this list is the index that useExample() takes, so both must keep the same
// order: for a character, 2 is the rival founder.
QStringList StoryCreateSheetState::examples() const {
    if (isScenario())
        return {QStringLiteral("A job interview that turns into a trap"), QStringLiteral("A heist where my best friend is the mole"),
                QStringLiteral("Telling my father the truth at dinner"), QStringLiteral("The last ship off a dying planet"),
                QStringLiteral("A first date that goes sideways"), QStringLiteral("A courtroom where I'm defending myself")};
    return {QStringLiteral("A drill sergeant who won't let me quit"), QStringLiteral("Me at sixteen, before I stopped trying"),
            QStringLiteral("A rival founder who wants my best people"), QStringLiteral("A grandmother who says the thing nobody will"),
            QStringLiteral("A detective who thinks I'm lying"), QStringLiteral("A monk who answers questions with questions")};
}

void StoryCreateSheetState::setDescription(const QString &text) {
    // Equal text stops here, so a field bound both ways does not send its own change round again.
    if (text == _description) return;
    _description = text;
    emit descriptionChanged();
}

void StoryCreateSheetState::setPublic(bool value) {
    if (value == _isPublic) return;
    _isPublic = value;
    emit changed();
}

QString StoryCreateSheetState::pictureLabel() const {
    // Tested first because a picture may already be held while its replacement is being uploaded.
    if (_checkingPicture) return QStringLiteral("Checking your picture…");
    return _pictureUrl ? QStringLiteral("Your picture · change") : QStringLiteral("Use your own picture");
}

QString StoryCreateSheetState::pictureNote() const {
    if (_pictureUrl) return QStringLiteral("Nothing will be drawn — your own picture is free.");
    // Without an image model nothing is drawn: the sheet says so rather than promise a picture.
    if (_draws == false) return QStringLiteral("No image model is set up, so none will be drawn: a placeholder shows until you add a picture.");
    // Also the text while _draws is unknown: an empty optional does not equal false, so the test
    // above fails until the server has said "none".
    return QStringLiteral("Otherwise one is drawn with the image model in your agent settings, billed on usage.");
}

QString StoryCreateSheetState::visibilityNote() const {
    return _isPublic ? QStringLiteral("Anyone on Quarnhold can find it and play it, with your avatar shown as its creator. Keep real "
                                      "people from your life out of it.")
                     : QStringLiteral("Only you can see and play it. Your stories are always private either way.");
}

QString StoryCreateSheetState::createLabel() const {
    if (_busy) return isScenario() ? QStringLiteral("Building it…") : QStringLiteral("Writing them…");
    return isScenario() ? QStringLiteral("Create and start playing") : QStringLiteral("Create and start talking");
}

// The kind's word goes in twice, so a scene gives "Help me create a new scenario. Use the
// scenario-design playbook…". The description is trimmed, and if nothing is left the "Idea:" part
// is dropped.
QString StoryCreateSheetState::agentRequest(StoryKind kind, const QString &description) {
    const QString word = kind == StoryKind::Scenario ? QStringLiteral("scenario") : QStringLiteral("character");
    QString request = QStringLiteral("Help me create a new ") + word + QStringLiteral(". Use the ") + word
                      + QStringLiteral("-design playbook, ask me what you need, then make it with story_create.");
    const QString idea = description.trimmed();
    if (!idea.isEmpty()) request += QStringLiteral("\n\nIdea: ") + idea;
    return request;
}

// The first key found decides, even if its text turns out empty; _create() treats an empty id as a
// failed creation.
QString StoryCreateSheetState::createdId(const Json &answer) {
    for (const char *key : {"id", "character_id", "scenario_id"})
        if (const Json *v = json::present(answer, key)) return json::text(v);
    return {};
}

// The changed() signal also refreshes createLabel, whose wording depends on _busy.
void StoryCreateSheetState::setBusy(bool value) {
    _busy = value;
    emit changed();
}

void StoryCreateSheetState::setChecking(bool value) {
    _checkingPicture = value;
    emit changed();
}

void StoryCreateSheetState::useExample(int index) {
    const QStringList all = examples();
    if (index < 0 || index >= all.size()) return;
    setDescription(all[index]);
    // Sent even when the example equals the current description and setDescription() therefore
    // signalled nothing.
    emit descriptionReplaced();
}

void StoryCreateSheetState::create() { platform::fireAndForget(_create(), QStringLiteral("[StoryCreate] create")); }

// Checks, creates, publishes if asked, then closes and opens the story. _busy is set before the
// first wait, so a second call made meanwhile returns at the top. It also refuses to start during
// an upload, whose picture would otherwise miss the request.
QCoro::Task<> StoryCreateSheetState::_create() {
    if (_busy || _checkingPicture) co_return;
    const QString description = _description.trimmed();
    // Counts UTF-16 units after trimming, so spaces cannot make up the 20: "A monk" with twenty
    // spaces behind it counts as 6 and is refused.
    if (description.size() < ShortestDescription) {
        sheetToast(isScenario() ? QStringLiteral("Say a little more about what happens.") : QStringLiteral("Say a little more about who they are."));
        co_return;
    }
    setBusy(true);
    QPointer self(this);
    auto reading = fixed_dialogs::currentAvatarIdAfresh();
    const std::optional<QString> avatar = co_await std::move(reading);
    if (!self || !_shown) co_return;
    const QString uid = SignedInUser::uid();
    if (!avatar || uid.isEmpty()) {
        setBusy(false);
        sheetToast(NoAvatar);
        co_return;
    }
    // The kind, switch and picture are copied before the request, so what is created and published
    // does not shift with later changes to the sheet, and no member is read if the sheet has gone.
    const StoryKind kind = _kind;
    const bool wantsPublic = _isPublic;
    const std::optional<QString> picture = _pictureUrl;
    try {
        // The creator is the user and the avatar joined: uid "u1" and avatar "7" give "u1_7".
        const QString creator = uid + QLatin1Char('_') + *avatar;
        const QuarnholdApiService api;
        auto creating = kind == StoryKind::Scenario ? api.createScenario(creator, description, picture)
                                                    : api.createCharacter(creator, description, picture);
        const Json answer = co_await std::move(creating);
        const QString id = createdId(answer);
        const Json *success = json::present(answer, "success");
        // Success needs a boolean true and an id. A "success" of 1 or "true" counts as failure,
        // and the server's own error text is preferred over CreateFailed.
        if (!success || !success->is_boolean() || !success->get<bool>() || id.isEmpty()) {
            const QString error = json::string(answer, "error");
            throw std::runtime_error((error.isEmpty() ? CreateFailed : error).toStdString());
        }
        if (kind == StoryKind::Character) UserActivityService::trackCharacterCreated(id);
        if (wantsPublic && self && _shown) {
            // Whatever comes of publishing, the new story stays and opens.
            auto publishing = story_edit::applyStoryVisibility(QPointer<QObject>(self.data()), kind, id, true);
            const std::optional<bool> now = co_await std::move(publishing);
            Q_UNUSED(now);
        }
        if (!self || !_shown) co_return;
        // Both callbacks are copied to locals so that they do not depend on the sheet once close()
        // has run.
        const std::function<void()> onCreated = _onCreated;
        const Opener opener = _opener;
        close();
        if (onCreated) onCreated();
        if (opener) opener(kind, id);
    } catch (...) {
        sheetToast(platform::errorText(std::current_exception()));
    }
    // close() has cleared _shown after a success, so this frees the sheet for another try only
    // when the creation failed.
    if (self && _shown) setBusy(false);
}

void StoryCreateSheetState::pickPicture() { platform::fireAndForget(_pickPicture(), QStringLiteral("[StoryCreate] picture")); }

// The checking state begins once there is a file, so a cancelled pick changes nothing. A failed
// upload leaves the earlier picture in place, because _pictureUrl is assigned only after the new
// URL has arrived.
QCoro::Task<> StoryCreateSheetState::_pickPicture() {
    if (_busy || _checkingPicture) co_return;
    QPointer self(this);
    auto picking = _picker();
    const std::optional<QString> path = co_await std::move(picking);
    if (!path || !self || !_shown) co_return;
    setChecking(true);
    try {
        auto uploading = StoryService::uploadPicture(*path);
        const QString url = co_await std::move(uploading);
        if (self && _shown) _pictureUrl = url;
    } catch (const StoryEditError &e) {
        sheetToast(e.message());
    } catch (...) {
        sheetToast(StoryService::UploadFailed);
    }
    if (self && _shown) setChecking(false);
}

void StoryCreateSheetState::removePicture() {
    if (_busy) return;
    _pictureUrl.reset();
    emit changed();
}

void StoryCreateSheetState::generateFromJournal() {
    if (_busy || !_generator) return;
    // The generator gets a guarded pointer because it is not waited for and the sheet may be gone
    // before it has its text.
    platform::fireAndForget(_generator(QPointer(this)), QStringLiteral("[StoryCreate] journal"));
}

void StoryCreateSheetState::designWithAgent() {
    if (_busy) return;
    const QString request = agentRequest(_kind, _description);
    close();
    SearchAgentDrawer::ask(request);
}

// May be called repeatedly. _shown is cleared before the modal is closed, so a call that comes
// back in through the closing returns at once. An id of 0 means no modal has been recorded.
void StoryCreateSheetState::close() {
    if (!_shown) return;
    _shown = false;
    if (_modalId) platform::Navigator::instance().modals().close(_modalId);
}

} // namespace qh
