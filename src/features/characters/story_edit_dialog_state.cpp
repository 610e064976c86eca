/*
 * Holds an editable copy of a stored character or scene and saves, deletes or redraws it. The
 * constructor spreads the stored JSON over a map of texts and a map of lists, the view edits these
 * by key, and fields() turns them back into JSON for a save. Visibility travels apart from the
 * fields and is applied after they have been saved. Saving and deleting share _isSaving, while
 * redrawing has its own flag. The coroutines test a QPointer before they touch the state again
 * after a wait, and touch() tells the view that something changed.
 */
#include "features/characters/story_edit_dialog_state.h"

#include <QColor>
#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <stdexcept>
#include "core/signed_in_user.h"
#include "features/characters/store/user_creations_service.h"
#include "features/characters/story_edit_flows.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "platform/registry/navigator.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace {

// One input of the dialog. key is both the JSON name and the map key, and list says whether the
// value lives in _lists or _texts. The last two members have defaults, so a table row may stop
// after lines. required is passed to the view; _save() makes its own check of the name or title.
struct Field {
    const char *key;
    const char *label;
    const char *hint;
    bool list;
    int lines;
    bool required = false;
    const char *note = nullptr;
};

struct Section {
    const char *title;
    const char *accent;
    bool icon;
    std::vector<Field> fields;
};

// Built on the first call and kept, so the returned reference stays valid. A key used here must
// also stand in kCharacterTexts or kCharacterLists, matching its list flag: setText() and
// addItem() ignore keys the constructor did not load.
const std::vector<Section> &characterSections() {
    static const std::vector<Section> sections{
        {"Basic Information", "#7C4DFF", false,
         {{"name", "Character Name", "Enter character name", false, 1, true},
          {"tagline", "Tagline", "Short tagline for your character", false, 1},
          {"ai_message", "Intro Text", "First message your character will send", false, 3}}},
        {"Physical Description", "#26A69A", false,
         {{"appearance", "Appearance", "Describe how your character looks", false, 4},
          {"description", "General Description", "Overall description of your character", false, 4}}},
        {"Personality & Background", "#EF6C00", false,
         {{"backstory", "Backstory", "Character's history and background", false, 4},
          {"traits", "Personality Traits", "Add a new trait (e.g., poetic, articulate, soft-spoken)", true, 1},
          {"quirks", "Quirks", "Add a new quirk (e.g., gestures with multiple arms, hums when thinking)", true, 1},
          {"speaking_style", "Speaking Style", "How your character speaks and communicates", false, 3}}},
        {"Goals & Preferences", "#1E88E5", false,
         {{"goals", "Goals", "Add a new goal (e.g., unlock mental portals, share forgotten truths)", true, 1},
          {"dislikes", "Dislikes", "Add a new dislike (e.g., dishonesty, misinformation)", true, 1},
          {"tags", "Tags", "Add a new tag (e.g., friendly, mysterious, helpful)", true, 1}}}};
    return sections;
}

// The same rule binds these keys to kScenarioTexts and kScenarioLists. The themes row has to spell
// out required as false to reach the note behind it.
const std::vector<Section> &scenarioSections() {
    static const std::vector<Section> sections{
        {"Scene Details", "#7C4DFF", true,
         {{"title", "Title", "2-3 words that capture the essence", false, 1, true},
          {"description", "Description",
           "2-3 paragraphs describing the scene, what users will experience, and the journey they'll embark on", false, 8, true},
          {"themes", "Life Themes (Tags)", "Add life theme tags (e.g., betrayal, courage, healing, trust, growth)", true, 1, false,
           "Single words that capture universal human experiences and emotions"}}},
        {"Setting & World", "#26A69A", false,
         {{"genre", "Genre", "e.g., Fantasy, Sci-Fi, Horror", false, 1},
          {"setting", "Setting", "Where and when the scene takes place", false, 3},
          {"tone", "Tone", "e.g., Dark, Lighthearted, Mysterious", false, 1},
          {"summary", "Summary", "Brief summary of the scene", false, 3}}},
        {"Story Elements", "#EF6C00", false,
         {{"characters", "Characters", "Add a character (e.g., wise mentor, mysterious stranger)", true, 1},
          {"plot_points", "Plot Points", "Add a plot point (e.g., discovery of ancient artifact)", true, 1}}},
        {"Goals & Challenges", "#1E88E5", false,
         {{"goals", "Goals", "Add a goal (e.g., find the lost treasure)", true, 1},
          {"challenges", "Challenges", "Add a challenge (e.g., navigate dangerous terrain)", true, 1},
          {"tags", "Tags", "Add a tag (e.g., adventure, mystery, action)", true, 1}}}};
    return sections;
}

// The order a save sends them in.
const char *const kCharacterTexts[] = {"name", "ai_message", "tagline", "description", "backstory", "appearance", "speaking_style"};
// These arrays decide what is loaded as well as what is sent, so a new field needs its key here
// besides its row in the sections.
const char *const kCharacterLists[] = {"dislikes", "goals", "quirks", "traits", "tags"};
// "ai_message" here, and "world_building" and "conflict_resolution" below, have no input in the
// scene sections. They are loaded and sent back with the rest.
const char *const kScenarioTexts[] = {"title", "description", "genre", "setting", "tone", "summary", "ai_message"};
const char *const kScenarioLists[] = {"themes", "characters", "plot_points", "world_building", "conflict_resolution",
                                      "goals", "challenges", "tags"};

// Used for the outcome of saving a scene; the other messages pass no colour.
const QColor kGreen(QStringLiteral("#388E3C"));
const QColor kRed(QStringLiteral("#D32F2F"));

void toast(const QString &message, std::optional<QColor> colour = std::nullopt) {
    platform::fireAndForget(ZqToast::show(message, colour), QStringLiteral("[story edit] toast"));
}

// A failure whose text reads "Exception: " and the message.
class EditException : public std::runtime_error {
public:
    explicit EditException(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

// A missing value, or one that is not an array, gives an empty list, so callers need no check of
// their own.
QStringList textsOf(const Json *value) {
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const Json &item : *value) out << json::text(&item);
    return out;
}

QString storedText(const Json &data, const char *key) {
    const Json *v = json::present(data, key);
    return v ? json::text(v) : QString();
}

QCoro::Task<std::optional<QString>> pickFromLibrary() {
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose a picture");
    request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)")};
    auto picking = platform::Pickers::current().pickFile(request);
    const std::optional<QString> path = co_await std::move(picking);
    co_return path;
}

// The id, fields and picture are taken by value so that they live in the coroutine's frame while
// the request runs; references could outlast what they point to. The service is a local for the
// same reason. db is merely passed on and must outlive the call.
QCoro::Task<bool> sendUpdate(StoryKind kind, QString id, Json fields, bool confirmPeople, std::optional<QString> picture,
                             platform::cloud::CloudDb *db) {
    UserCreationsService service(db);
    auto updating = kind == StoryKind::Scenario ? service.updateScenario(id, std::move(fields), confirmPeople, picture)
                                                : service.updateCharacter(id, std::move(fields), confirmPeople, picture);
    const bool saved = co_await std::move(updating);
    co_return saved;
}

} // namespace

// Data that is not an object is replaced by an empty one, so the lookups below have an object to
// work on. The keys inserted here are the complete set that the dialog will edit and send.
StoryEditDialogState::StoryEditDialogState(StoryKind kind, QString id, Json data, std::function<void()> onUpdated,
                                           platform::cloud::CloudDb *db, QObject *parent)
    : QObject(parent), _kind(kind), _id(std::move(id)), _data(data.is_object() ? std::move(data) : Json::object()),
      _onUpdated(std::move(onUpdated)), _db(db), _picker(pickFromLibrary) {
    if (isScenario()) {
        for (const char *key : kScenarioTexts) _texts.insert(QString::fromLatin1(key), storedText(_data, key));
        // Replaces the empty text that the loop has just inserted, so it must come after it. An
        // untouched scene without a title is then saved under this one.
        if (!json::present(_data, "title")) _texts.insert(QStringLiteral("title"), QStringLiteral("Untitled Scenario"));
        for (const char *key : kScenarioLists) _lists.insert(QString::fromLatin1(key), textsOf(json::member(_data, key)));
    } else {
        for (const char *key : kCharacterTexts) _texts.insert(QString::fromLatin1(key), storedText(_data, key));
        // A character without "ai_message" shows its "greeting" instead, and a save sends that
        // text as "ai_message".
        if (!json::present(_data, "ai_message")) _texts.insert(QStringLiteral("ai_message"), storedText(_data, "greeting"));
        for (const char *key : kCharacterLists) _lists.insert(QString::fromLatin1(key), textsOf(json::member(_data, key)));
    }
    const Json *flag = json::present(_data, "isPublic");
    // Nothing but a boolean true makes it public; a missing flag or the text "true" starts as
    // private.
    _isPublic = flag && flag->is_boolean() && flag->get<bool>();
    if (const Json *picture = json::present(_data, "picture")) _pictureUrl = json::text(picture);
}

StoryEditDialogState::~StoryEditDialogState() = default;

QString StoryEditDialogState::heading() const { return isScenario() ? QStringLiteral("Edit Scene") : QStringLiteral("Edit Character"); }

QString StoryEditDialogState::deleteLabel() const {
    return isScenario() ? QStringLiteral("Delete Scene") : QStringLiteral("Delete Character");
}

// Turns the tables into plain maps and lists that QML can read. A field without a note gets an
// empty string in place of the null pointer.
QVariantList StoryEditDialogState::sections() const {
    QVariantList out;
    for (const Section &section : isScenario() ? scenarioSections() : characterSections()) {
        QVariantList fields;
        for (const Field &f : section.fields)
            fields << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(f.key)},
                                  {QStringLiteral("label"), QString::fromUtf8(f.label)},
                                  {QStringLiteral("hint"), QString::fromUtf8(f.hint)},
                                  {QStringLiteral("list"), f.list},
                                  {QStringLiteral("lines"), f.lines},
                                  {QStringLiteral("required"), f.required},
                                  {QStringLiteral("note"), f.note ? QString::fromUtf8(f.note) : QString()}};
        out << QVariantMap{{QStringLiteral("title"), QString::fromUtf8(section.title)},
                           {QStringLiteral("accent"), QString::fromLatin1(section.accent)},
                           {QStringLiteral("icon"), section.icon},
                           {QStringLiteral("fields"), fields}};
    }
    return out;
}

void StoryEditDialogState::touch() {
    // Raised before the signal, so whoever reacts to changed() already reads the new number.
    ++_revision;
    emit changed();
}

// Changes the switch in memory; it reaches the server during a save, through
// applyStoryVisibility(), as fields() does not contain it.
void StoryEditDialogState::setPublic(bool value) {
    if (_isPublic == value) return;
    _isPublic = value;
    touch();
}

QString StoryEditDialogState::visibilityText() const {
    return _isPublic ? QStringLiteral("Public - Visible to all users") : QStringLiteral("Private - Only visible to you");
}

QString StoryEditDialogState::pickedPicture() const {
    return _pickedImage ? QUrl::fromLocalFile(*_pickedImage).toString() : QString();
}

void StoryEditDialogState::setText(const QString &key, const QString &value) {
    // Keeps the set of keys fixed: an unknown key would otherwise create an entry that fields()
    // does not send.
    if (!_texts.contains(key)) return;
    _texts[key] = value;  // no redraw: the field itself holds what was typed
}

// Returns whether something was added. Blank input is refused and duplicates are kept. Scene
// themes are stored in lower case, so "  Courage " becomes "courage".
bool StoryEditDialogState::addItem(const QString &key, const QString &input) {
    if (!_lists.contains(key)) return false;
    QString item = input.trimmed();
    if (item.isEmpty()) return false;
    if (isScenario() && key == QLatin1String("themes")) item = item.toLower();
    _lists[key].append(item);
    touch();
    return true;
}

// Goes by position because the same text may stand in a list twice. An unknown key or a position
// outside the list does nothing.
void StoryEditDialogState::removeItem(const QString &key, int position) {
    auto it = _lists.find(key);
    if (it == _lists.end() || position < 0 || position >= it->size()) return;
    it->removeAt(position);
    touch();
}

// Builds the whole set of fields, not just the edited ones; an emptied text goes out as "" and an
// emptied list as []. Scene texts are trimmed and character texts are sent as typed: " Heist " as
// a title becomes "Heist", while " Ann " as a name keeps its spaces.
Json StoryEditDialogState::fields() const {
    Json out = Json::object();
    const auto addTexts = [&](auto &keys, bool trim) {
        for (const char *key : keys) {
            const QString value = _texts.value(QString::fromLatin1(key));
            out[key] = (trim ? value.trimmed() : value).toStdString();
        }
    };
    const auto addLists = [&](auto &keys) {
        for (const char *key : keys) {
            Json items = Json::array();
            for (const QString &item : _lists.value(QString::fromLatin1(key))) items.push_back(item.toStdString());
            out[key] = std::move(items);
        }
    };
    if (isScenario()) {
        addTexts(kScenarioTexts, true);
        addLists(kScenarioLists);
    } else {
        addTexts(kCharacterTexts, false);
        addLists(kCharacterLists);
    }
    return out;
}

void StoryEditDialogState::close() {
    if (!_shown) return;
    // Cleared before the modal closes, so running coroutines see the dialog as closed and a nested
    // call returns at once.
    _shown = false;
    if (_modalId) platform::Navigator::instance().modals().close(_modalId);
}

void StoryEditDialogState::cancel() { close(); }

void StoryEditDialogState::pickImage() { platform::fireAndForget(_pickImage(), QStringLiteral("[story edit] pick")); }

QCoro::Task<> StoryEditDialogState::_pickImage() {
    QPointer self(this);
    std::optional<QString> path;
    std::optional<QString> failure;
    try {
        auto picking = _picker();
        path = co_await std::move(picking);
    } catch (...) {
        failure = platform::errorText(std::current_exception());
    }
    // The failure is kept until here so that the state is tested first; an error for a dialog that
    // no longer exists is dropped.
    if (!self) co_return;
    if (failure) {
        toast(QStringLiteral("Error picking image: ") + *failure);
        co_return;
    }
    if (!path) co_return;
    // Just the path is kept, and the file goes out with the next save. Dropping the stored URL
    // leaves the picked file as the one picture to show.
    _pickedImage = *path;
    _pictureUrl.reset();
    touch();
}

void StoryEditDialogState::save() {
    if (_isSaving) return;
    platform::fireAndForget(_save(), QStringLiteral("[story edit] save"));
}

// Saves the fields first and the visibility second, then closes. An empty title or name is refused
// before _isSaving is set, so the dialog stays usable.
QCoro::Task<> StoryEditDialogState::_save() {
    const bool scene = isScenario();
    if (scene ? _texts.value(QStringLiteral("title")).trimmed().isEmpty() : _texts.value(QStringLiteral("name")).isEmpty()) {
        toast(scene ? QStringLiteral("Scene title cannot be empty") : QStringLiteral("Please enter a character name"));
        co_return;
    }
    QPointer self(this);
    // Set before the first wait, so a second save or a delete called meanwhile returns at its
    // guard.
    _isSaving = true;
    touch();
    std::optional<QString> failure;
    try {
        if (scene && SignedInUser::uid().isEmpty()) throw EditException(QStringLiteral("User not authenticated"));
        const StoryKind kind = _kind;
        const QString id = _id;
        // The send function may run after the dialog has gone, so it works on copies of the id,
        // picture and database pointer.
        const std::optional<QString> picture = _pickedImage;
        platform::cloud::CloudDb *db = _db;
        const Json once = fields();
        // A character's fields are read anew for each try; a scene's once.
        std::function<QCoro::Task<bool>(bool)> send = [self, scene, once, kind, id, picture, db](bool confirm) {
            // If the dialog has gone before a further try, a character falls back to the fields
            // read at the start. The lambda is no coroutine itself: it passes copies to
            // sendUpdate(), whose frame keeps them.
            Json sent = !scene && self ? self->fields() : once;
            return sendUpdate(kind, id, std::move(sent), confirm, picture, db);
        };
        auto saving = story_edit::saveStoryEdit(QPointer<QObject>(this), send);
        const bool saved = co_await std::move(saving);
        if (!self) co_return;
        // False is an outcome without an exception: the dialog stays open with its edits and no
        // message is added here.
        if (!saved) {
            _isSaving = false;
            touch();
            co_return;
        }
        const Json *stored = json::present(_data, "isPublic");
        // Unlike the constructor, this keeps "no flag stored" apart from false. An empty optional
        // differs from both values, so such a story has its visibility applied even when the
        // switch is on private.
        const std::optional<bool> storedFlag = stored && stored->is_boolean() ? std::optional<bool>(stored->get<bool>()) : std::nullopt;
        if (storedFlag != _isPublic) {
            if (!_shown) co_return;
            auto applying = story_edit::applyStoryVisibility(QPointer<QObject>(this), kind, id, _isPublic);
            const std::optional<bool> now = co_await std::move(applying);
            if (!self || !_shown) co_return;
            if (!now) {
                // The texts and picture stay saved; only the switch goes back.
                _isPublic = storedFlag.value_or(false);
                _isSaving = false;
                touch();
                co_return;
            }
            // Takes the value that came back, which need not be the one asked for.
            _isPublic = *now;
        }
        if (!_shown) co_return;
        close();
        if (scene) toast(QStringLiteral("Scene updated successfully"), kGreen);
        else toast(QStringLiteral("Character updated successfully"));
        if (_onUpdated) _onUpdated();
    } catch (...) {
        failure = platform::errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        if (scene) {
            qWarning().noquote() << QStringLiteral("Error saving scenario: ") + *failure;
            toast(QStringLiteral("Failed to update scene"), kRed);
        } else {
            toast(QStringLiteral("Error updating character: ") + *failure);
        }
    }
    // After a success close() has cleared _shown, so this unlocks the dialog for another try after
    // a failure.
    if (_shown) {
        _isSaving = false;
        touch();
    }
}

void StoryEditDialogState::deleteItem() {
    if (_isSaving) return;
    platform::fireAndForget(_delete(), QStringLiteral("[story edit] delete"));
}

// Asks first and sets _isSaving after a yes, so a refusal leaves nothing to undo.
QCoro::Task<> StoryEditDialogState::_delete() {
    const bool scene = isScenario();
    QPointer self(this);
    auto asking = story_edit::ask(
        QStringLiteral("Confirm Delete"),
        scene ? QStringLiteral("Are you sure you want to delete this scene? This action cannot be undone.")
              : QStringLiteral("Are you sure you want to delete this character? This action cannot be undone."),
        QStringLiteral("Cancel"), QStringLiteral("Delete"), true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !_shown) co_return;
    _isSaving = true;
    touch();
    std::optional<QString> failure;
    try {
        const QString refused = scene ? QStringLiteral("Failed to delete scene") : QStringLiteral("Failed to delete character");
        // Only the exact creator deletes: the uid itself or the uid and an avatar.
        if (!UserCreationsService::isCreatedBy(json::firstText(_data, {"creator_id", "creatorId"}), SignedInUser::uid()))
            throw EditException(refused);
        UserCreationsService service(_db);
        auto deleting = scene ? service.deleteScenario(_id) : service.deleteCharacter(_id);
        const bool deleted = co_await std::move(deleting);
        if (!deleted) throw EditException(refused);
        // Closed while the deletion ran: it finishes quietly.
        if (!self || !_shown) co_return;
        close();
        toast(scene ? QStringLiteral("Scene deleted successfully") : QStringLiteral("Character deleted successfully"));
        if (_onUpdated) _onUpdated();
    } catch (...) {
        failure = platform::errorText(std::current_exception());
    }
    // A success ends here too, since close() has cleared _shown. A failure is reported only while
    // the dialog is still open.
    if (!self || !_shown) co_return;
    if (failure) toast((scene ? QStringLiteral("Error deleting scene: ") : QStringLiteral("Error deleting character: ")) + *failure);
    _isSaving = false;
    touch();
}

// Has its own flag, so a redraw under way does not block saving.
void StoryEditDialogState::drawNewPicture() {
    if (_redrawing) return;
    platform::fireAndForget(_redraw(), QStringLiteral("[story edit] redraw"));
}

QCoro::Task<> StoryEditDialogState::_redraw() {
    QPointer self(this);
    auto asking = story_edit::ask(
        QStringLiteral("Draw a new picture?"),
        QStringLiteral("It is drawn with the image model in your agent settings and billed on what it uses \u2014 usually a few "
                       "credits. If it fails, nothing is charged and the current picture stays."),
        QStringLiteral("Cancel"), QStringLiteral("Draw it"), false);
    const bool yes = co_await std::move(asking);
    // _redrawing is tested again because it is set after the answer: two questions could be open
    // at once, and the second yes must not start another drawing.
    if (!self || !yes || !_shown || _redrawing) co_return;
    _redrawing = true;
    touch();
    // Starts as the success text and is replaced on failure, so a single toast below serves every
    // outcome.
    QString message = QStringLiteral("Drawing a new picture \u2014 it appears in about a minute.");
    try {
        auto starting = StoryService::redrawPicture(_kind, _id);
        co_await std::move(starting);
    } catch (const StoryEditError &e) {
        message = e.message();
    } catch (...) {
        message = StoryService::RedrawFailed;
    }
    // Shown before the state is tested, so the outcome is told even if the dialog has gone;
    // message is a local and needs no member.
    toast(message);
    if (!self) co_return;
    _redrawing = false;
    touch();
}

} // namespace qh
