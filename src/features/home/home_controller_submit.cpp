// The journal submit path of the home controller, its retries and the sweep of unfinished
// analyses, the questionnaire answers and the usual energy.
#include "features/home/home_controller.h"
#include "features/home/home_controller_detail.h"

#include <QDebug>
#include <QLocale>
#include <QPointer>
#include <QRandomGenerator>

#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/cloud/cloud_link_watch.h"
#include "core/entry_order_key.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/journal/journal_migration_service.h"
#include "services/location/location_service.h"
#include "services/storage/storage_prefs.h"
#include "services/activity/user_activity_service.h"

namespace qh {

using platform::cloud::CloudValue;

namespace {

void submitLog(const QString &line) { qDebug().noquote() << line; }

QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString withoutBackslashes(QString text) { return text.remove(u'\\'); }

} // namespace

std::shared_ptr<Analysis> HomeController::pendingEntry(const QString &id, EntryDate date, const QString &text) {
    auto p = std::make_shared<Analysis>();
    p->id = id;
    p->date = date;
    p->writtenAt = date;
    p->title = QString::fromLatin1(Analysis::PendingTitle);
    // Backslashes are dropped here and again in journalRequest, so the entry shown and the text
    // sent agree.
    p->entry = withoutBackslashes(text);
    p->analysis = HomeController::PendingAnalysis;
    Chakra loading;
    loading.name = QStringLiteral("Loading");
    loading.attributes = QStringList{QStringLiteral("Loading")};
    loading.score = 0.0;
    loading.explanation = QStringLiteral("Loading");
    p->chakras = QList<Chakra>{loading};
    p->characterSuggestions = QList<CharacterSuggestion>();
    p->scenarioSuggestions = QList<ScenarioSuggestion>();
    p->source = QStringLiteral("MOBILE");
    return p;
}

namespace {

// The analysed record from the reply's "analysis"; throws when it is missing or unreadable.
std::shared_ptr<Analysis> analysedFrom(const Json &reply, const QString &id, const EntryDate &date) {
    const Json *given = json::member(reply, "analysis");
    if (!given || !given->is_object()) throw AnalysisFormatError("the reply's \"analysis\" is not an object");
    // Works on a copy and overwrites the date and id before parsing. Whatever the reply holds
    // there is replaced by the entry's own values, which the list and the store need to find the
    // same entry again.
    Json map = *given;
    map["date"] = date.toIso().toStdString();
    map["id"] = id.toStdString();
    return std::make_shared<Analysis>(Analysis::fromJson(map));
}

// A string comes back without its JSON quotes, and null becomes empty text, which
// filterAndFormatQuestions leaves out of the selected answers.
QString answerText(const Json &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return platform::text::defaultText(value);
}

// The analysis call for one entry, as a first submit and a retry both send it (all but the
// location, which is read fresh just before the call).
QuarnholdApiService::JournalRequest journalRequest(const std::optional<QString> &avatarId, const std::optional<QString> &avatarName,
                                                   const QString &entryId, const std::optional<QString> &picture,
                                                   const QString &text, const QString &language, const QStringList &past,
                                                   const QString &uid, const Json &answers, const std::optional<QString> &video) {
    QuarnholdApiService::JournalRequest request;
    request.avatarId = avatarId.value_or(QString());
    request.avatarName = avatarName.value_or(QString());
    request.entryId = entryId;
    request.imageUrl = picture;
    request.journalEntry = withoutBackslashes(text);
    request.language = language;
    for (const QString &line : past) request.pastEntries.push_back(line.toStdString());
    // Without a signed-in user the request still goes out, under a fixed placeholder id. A missing
    // avatar id or name is sent as empty text.
    request.userId = uid.isEmpty() ? QStringLiteral("unknown_user") : uid;
    request.userPreferences = answers;
    request.videoUrl = video;
    return request;
}

} // namespace

QString HomeController::_generateId() {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString id;
    // bounded() excludes its upper end, so the index runs from 0 to 35. Eight places of 36
    // characters give about 2.8 trillion ids; the caller still checks the result against the
    // loaded entries.
    for (int i = 0; i < 8; ++i) id += alphabet[QRandomGenerator::global()->bounded(int(alphabet.size()))];
    return id;
}

// Builds one line of context for the analysis service: text, date, then the past analysis and
// chakras when there are any. An entry without an id, date or text gives an empty string, which
// pastEntryLines drops.
QString HomeController::pastEntryLine(const Analysis &entry) {
    if (!entry.id || !entry.date || !entry.entry) return {};
    // The replace applies to the date text alone, so a capital T in the entry's own words stays.
    QString line = *entry.entry + QStringLiteral(" - ") +
                   platform::text::isoLocal(entry.date->instant(), platform::text::IsoFraction::Auto).replace(u'T', u' ');
    if (!entry.analysis || entry.analysis->isEmpty()) return line;
    line += QStringLiteral(" [Past Analysis: ") + *entry.analysis + QStringLiteral("]") + entry.pastMovesMarker();
    QStringList chakras;
    for (const Chakra &c : entry.chakras.value_or(QList<Chakra>())) {
        if (!c.name || *c.name == QLatin1String("Loading")) continue;
        // A missing score counts as zero, and two decimals are kept: a chakra named Heart with 0.5
        // reads "Heart: 0.50".
        QString part = *c.name + QStringLiteral(": ") + QString::number(c.score.value_or(0.0), 'f', 2);
        if (c.explanation && !c.explanation->isEmpty()) {
            const QString e = *c.explanation;
            // An explanation of exactly 100 characters stays whole; one of 101 is cut to 100 and
            // gets three dots.
            part += QStringLiteral(" - ") + (e.size() > 100 ? e.left(100) + QStringLiteral("...") : e);
        }
        chakras << part;
    }
    if (!chakras.isEmpty()) line += QStringLiteral(" [Chakras: ") + chakras.join(QStringLiteral(" | ")) + QStringLiteral("]");
    return line;
}

// Returns -1 when the entry is not listed. The index holds only while the list is unchanged, so
// look it up again after a co_await.
qsizetype HomeController::indexOfEntry(const QString &id) const {
    for (qsizetype i = 0; i < _entries.size(); ++i)
        if (_entries[i]->id == id) return i;
    return -1;
}

// Collects context from the front of the list. With no avatar given, entries of every avatar are
// taken; otherwise only those whose avatar id equals it.
QStringList HomeController::pastEntryLines(const std::optional<QString> &avatarId) const {
    QStringList lines;
    int considered = 0;
    for (const auto &record : _entries) {
        if (considered == PastEntryCount) break;
        if (avatarId && record->avatarId != avatarId) continue;
        // Counted before the line is built: a matching entry that yields no line still uses up a
        // place, so the result can be shorter than PastEntryCount.
        ++considered;
        if (const QString line = pastEntryLine(*record); !line.isEmpty()) lines << line;
    }
    return lines;
}

QString HomeController::languageCode() const {
    // LANG=C names no language; the journal then answers in English.
    const QLocale locale;
    // Only the part before the underscore is kept: "de_DE" gives "de".
    return locale.language() == QLocale::C ? QStringLiteral("en") : locale.name().section(u'_', 0, 0);
}

// Reads the signed-in user's questionnaire and returns one object per stored item, each mapping a
// question to its joined answers. A missing user or database throws, and both callers handle that
// as a submission that could not start.
QCoro::Task<QList<Json>> HomeController::filterAndFormatQuestions() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("No user is signed in");
    auto *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");
    auto reading = db->doc(QStringLiteral("users/") + uid).get();
    const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
    QList<Json> out;
    // A person who has not answered the questionnaire yet (every new person) has no "prefs":
    // that is no answers, not a failure that would leave the entry unsent.
    const CloudValue *prefs = snap.exists() ? snap.data().find(QStringLiteral("prefs")) : nullptr;
    if (!prefs || !prefs->isArray()) co_return out;
    for (const CloudValue &item : prefs->toArray()) {
        const Json map = StoragePrefs::toJsonSafeValue(item);
        QStringList answers;
        std::optional<QString> question;
        if (map.is_object()) {
            // Keys are matched by prefix, and the first "question" key wins. An item with question
            // "Sleep?", selected1 "Early" and selected2 "Quiet" becomes {"Sleep?": "Early,
            // Quiet"}.
            for (auto it = map.begin(); it != map.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                if (key.startsWith(QLatin1String("selected"))) {
                    const QString answer = answerText(it.value());
                    if (!answer.isEmpty()) answers << answer;
                } else if (!question && key.startsWith(QLatin1String("question"))) {
                    question = answerText(it.value());
                }
            }
        }
        Json given = Json::object();
        if (!answers.isEmpty() && question) given[question->toStdString()] = answers.join(QStringLiteral(", ")).toStdString();
        // Added even when it stayed empty. The callers merge the objects key by key, so an empty
        // one contributes nothing.
        out << given;
    }
    co_return out;
}

// Takes a new entry from the draft to a saved analysis: refuse a repeat, show a placeholder, store
// it, read the answers, ask the service, then replace the placeholder. Returns true only when the
// analysed entry was also saved. A false result can still leave an entry in the list, waiting,
// failed or unsaved.
QCoro::Task<bool> HomeController::_processPrompt(QString text, std::optional<QString> imageUrl, std::optional<QString> videoUrl) {
    QPointer<HomeController> self(this);
    const platform::Timestamp started = AppCloud::agreedNow();
    // The same text counts as a repeat only when the earlier entry is dated after this instant.
    // One dated exactly on it, or with no date, does not block the new entry.
    const auto windowStart = platform::Timestamp::fromMicros(
        started.micros() - std::chrono::duration_cast<std::chrono::microseconds>(DuplicateWindow).count());
    for (const auto &record : _entries) {
        if (record->date && record->entry == text && record->date->instant() > windowStart) {
            submitLog(QStringLiteral("Duplicate journal entry ignored"));
            co_return false;
        }
    }
    QSet<QString> ids;
    for (const auto &record : _entries)
        if (record->id) ids.insert(*record->id);
    // Taken before the placeholder goes into the list, so the new entry does not appear among its
    // own past entries.
    const QStringList past = pastEntryLines(std::nullopt);
    QString id;
    do id = _generateId();
    while (ids.contains(id));

    auto placeholder = pendingEntry(id, EntryDate::utc(started), text);
    placeholder->picture = imageUrl;
    placeholder->video = videoUrl;
    // The avatar is fixed at this moment. The analysed record copies it from the placeholder, so
    // switching avatars during the wait does not move the entry to another one.
    placeholder->avatarId = currentAvatarIdSync();
    _entries.insert(0, placeholder);
    // Analysing from the moment it shows, while it is put on disk too.
    _processingStartedAt.insert(id, platform::now());
    update();

    // On disk (the queue of unsent writes) before the analysis is asked for: a quit or a crash
    // while it runs loses nothing, and the sweep at the next start asks again. The analysis then
    // replaces it by id.
    bool placeholderStored = false;
    // A failed store does not stop the submission. placeholderStored stays false, which later
    // makes _saveAnalysed add the entry instead of updating it, and rules out waiting for the
    // link.
    try {
        auto migrating = JournalMigrationService::ensureCurrentUserMigrated();
        co_await std::move(migrating);
        auto storing = StoragePrefs::updateJournalEntry(*placeholder, std::nullopt);
        co_await std::move(storing);
        placeholderStored = true;
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("Could not store the entry before its analysis: ") + what(e));
    }
    // Two separate cases: a destroyed controller has no members left to touch, while a closed one
    // still exists and can drop its processing mark.
    if (!self) co_return false;
    if (_closed) {
        _processingStartedAt.remove(id);
        co_return false;
    }

    const QString uid = SignedInUser::uid();
    Json answers = Json::object();
    QString language;
    try {
        auto reading = filterAndFormatQuestions();
        const QList<Json> items = co_await std::move(reading);
        if (!self) co_return false;
        if (_closed) {
            _processingStartedAt.remove(id);
            co_return false;
        }
        // Merges the per-question objects into one. If two items carry the same question, the
        // later answer replaces the earlier one; an empty question is left out.
        for (const Json &item : items)
            if (item.is_object())
                for (auto it = item.begin(); it != item.end(); ++it)
                    if (!it.key().empty()) answers[it.key()] = it.value();
        language = languageCode();
        if (language.isEmpty()) throw std::runtime_error("no interface locale");
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("Journal submission could not start: ") + what(e));
        if (self) _processingStartedAt.remove(id);
        // Nobody else would ever send this entry: it becomes an error entry the person can retry,
        // unless the link is down, when it waits for the link.
        if (self && !_closed && !(placeholderStored && _waitForTheLink(id)))
            platform::fireAndForget(_handleAsyncProcessingError(id, text), QStringLiteral("[HomeController] error entry"));
        co_return false;
    }

    // Set only after the save. _saveAnalysed catches its own failures and records them in
    // _unsaved, so that map, not an exception, tells whether the entry was stored.
    bool stored = false;
    try {
        platform::fireAndForget(UserActivityService::trackJournalEntryMade(id), QStringLiteral("[HomeController] activity"));
        std::optional<QString> avatarName;
        if (!uid.isEmpty()) {
            // Has its own try because the name is optional: if it cannot be read, the analysis is
            // still asked for without it.
            try {
                auto reading = getCurrentAvatar();
                const std::optional<Json> avatar = co_await std::move(reading);
                if (avatar) avatarName = json::optString(*avatar, "name");
            } catch (const std::exception &e) {
                submitLog(QStringLiteral("Could not read the avatar's name: ") + what(e));
            }
            if (!self || _closed) co_return false;
        }
        QuarnholdApiService::JournalRequest request =
            journalRequest(placeholder->avatarId, avatarName, id, imageUrl, text, language, past, uid, answers, videoUrl);
        request.writtenAt = placeholder->date ? placeholder->date->instant() : started;
        QCoro::Task<std::optional<QString>> locating = LocationService::freshLocation();
        request.userLocation = co_await std::move(locating);
        if (!self || _closed) co_return false;
        auto asking = QuarnholdApiService().processJournal(std::move(request));
        const Json reply = co_await std::move(asking);
        if (!self || _closed) co_return false;
        // A reply without the key becomes an error entry directly, with no wait for the link,
        // since the server did answer. A key that holds something other than an object throws in
        // analysedFrom and ends in the catch below.
        if (!json::member(reply, "analysis")) {
            submitLog(QStringLiteral("[ASYNC] Invalid server response format - missing 'analysis' key"));
            platform::fireAndForget(_handleAsyncProcessingError(id, text), QStringLiteral("[HomeController] error entry"));
        } else {
            // Dated when it was written, not when its analysis came back (an hour later offline).
            auto record = analysedFrom(reply, id, placeholder->date.value_or(EntryDate::utc(started)));
            record->writtenAt = placeholder->writtenAt;
            record->avatarId = placeholder->avatarId;
            // The reply's own media win; the submitted links only fill the gaps.
            if (!record->picture) record->picture = imageUrl;
            if (!record->video) record->video = videoUrl;
            // Must come before the save: for an entry that is not stored yet, _saveAnalysed writes
            // out the whole of _entries, and the analysed record has to be in it by then.
            _putInItsPlace(record);
            auto saving = _saveAnalysed(record, avatarName, !placeholderStored);
            co_await std::move(saving);
            if (!self) co_return false;
            update();
            submitLog(QStringLiteral("[ASYNC] Journal entry analysed: ") + id);
            stored = !_unsaved.contains(id);
        }
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("[ASYNC] Journal analysis failed: ") + what(e));
        // The order of this test matters. _waitForTheLink registers the id as a side effect, so it
        // is called only for an entry that is already on disk; an entry held in memory alone
        // becomes an error entry at once.
        if (self && !_closed && !(placeholderStored && _waitForTheLink(id)))
            platform::fireAndForget(_handleAsyncProcessingError(id, text), QStringLiteral("[HomeController] error entry"));
    }
    // Reached after success and after a failed analysis alike, so that a retry of this id is
    // accepted again.
    if (self) _processingStartedAt.remove(id);
    co_return stored;
}

// Where the entry stands, or at the top when it is not listed: analyses and the re-asks after an
// outage finish in any order, and the list keeps the order the entries were written in.
void HomeController::_putInItsPlace(const std::shared_ptr<Analysis> &record) {
    // The position is read before the removal, which would lose it. In a list A, B, C, a new B
    // found at 1 leaves A, C and goes back in at 1. Removing by id also clears any second copy.
    const qsizetype at = indexOfEntry(record->id.value_or(QString()));
    _entries.removeIf([&](const std::shared_ptr<Analysis> &r) { return r->id == record->id; });
    _entries.insert(at < 0 ? 0 : std::min(at, _entries.size()), record);
}

QCoro::Task<> HomeController::processPromptAsync(QString text, std::optional<QString> imageUrl, std::optional<QString> videoUrl) {
    auto processing = _processPrompt(std::move(text), std::move(imageUrl), std::move(videoUrl));
    co_await std::move(processing);
}

// Saves an analysed record and keeps the failure marks in step with the result. With isNew the
// whole loaded list goes to addJournal; otherwise the single entry is updated. A failure does not
// reach the caller as an exception, so check _unsaved afterwards.
QCoro::Task<> HomeController::_saveAnalysed(std::shared_ptr<Analysis> record, std::optional<QString> avatarName, bool isNew) {
    QPointer<HomeController> self(this);
    const QString id = record->id.value_or(QString());
    try {
        auto migrating = JournalMigrationService::ensureCurrentUserMigrated();
        co_await std::move(migrating);
        if (isNew) {
            QList<Json> maps;
            if (self)
                for (const auto &r : _entries) maps << r->toJson();
            auto saving = StoragePrefs::addJournal(std::move(maps), avatarName);
            co_await std::move(saving);
        } else {
            auto saving = StoragePrefs::updateJournalEntry(*record, avatarName);
            co_await std::move(saving);
        }
        if (!self) co_return;
        // A successful save clears both marks, including those left by an earlier failed attempt.
        _unsaved.remove(id);
        _wrongIndex.removeAll(id);
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("Failed to save the analysed entry: ") + what(e));
        if (!self) co_return;
        // The analysis stays on screen and is marked, so a retry saves it instead of losing it.
        _unsaved.insert(id, Unsaved{avatarName});
        if (!_wrongIndex.contains(id)) _wrongIndex << id;
    }
}

// Turns a listed entry into an error entry that can be retried, and stores it. An id that is not
// in the list is ignored. The new state is shown before the store is written, so a failed write
// leaves it on screen.
QCoro::Task<> HomeController::_handleAsyncProcessingError(QString entryId, QString entryText) {
    QPointer<HomeController> self(this);
    const qsizetype at = indexOfEntry(entryId);
    if (at < 0) co_return;
    // A reference into the record that _entries owns. Everything needed is copied from it before
    // the slot is overwritten below, which may free that record; do not use it after that.
    const Analysis &found = *_entries[at];
    // An error can arrive after another attempt has already succeeded. An entry with a real title
    // and a non-blank analysis is kept, so a late failure cannot wipe it.
    if (!found.isError && found.title != QLatin1String(Analysis::PendingTitle) && found.analysis &&
        !found.analysis->trimmed().isEmpty()) {
        submitLog(QStringLiteral("Entry already holds an analysis; error ignored: ") + entryId);
        // An analysis that is still unsaved keeps its failure mark, because the person's retry is
        // what saves it.
        if (!_unsaved.contains(entryId)) _wrongIndex.removeAll(entryId);
        co_return;
    }
    auto error = std::make_shared<Analysis>();
    error->id = found.id;
    error->date = found.date;
    error->writtenAt = found.writtenAt;
    error->chakras = found.chakras;
    error->source = found.source.value_or(QStringLiteral("MOBILE"));
    error->transcript = found.transcript;
    error->audio = found.audio;
    error->video = found.video;
    error->picture = found.picture;
    error->avatarName = found.avatarName;
    error->avatarId = found.avatarId;
    error->title = ErrorTitle;
    error->analysis = ErrorAnalysis;
    error->entry = entryText;
    error->characterSuggestions = QList<CharacterSuggestion>();
    error->scenarioSuggestions = QList<ScenarioSuggestion>();
    // Stored with the entry: the sweep reads this flag to mark the entry as failed again.
    error->isError = true;
    _entries[at] = error;
    if (!_wrongIndex.contains(entryId)) _wrongIndex << entryId;
    update();
    try {
        auto migrating = JournalMigrationService::ensureCurrentUserMigrated();
        co_await std::move(migrating);
        auto saving = StoragePrefs::updateJournalEntry(*error, std::nullopt);
        co_await std::move(saving);
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("Failed to save error entry to storage: ") + what(e));
    }
    if (self) update();
}

void HomeController::insertEntry(std::shared_ptr<Analysis> entry) {
    _entries.insert(0, std::move(entry));
    update();
}

void HomeController::removeEntries(const QString &entryId) {
    bool removed = _entries.removeIf([&](const std::shared_ptr<Analysis> &r) { return r->id == entryId; }) > 0;
    // The store's copy goes too: the search and the count read it, and a delete made here
    // brings no reload.
    if (_allEntryMaps.removeIf([&](const Json &map) { return homeText(homeField(map, "id")) == entryId; }) > 0) {
        _storedMapsChanged();
        removed = true;
    }
    if (removed) update();
}

void HomeController::retryEntry(const QString &entryId) {
    const qsizetype at = indexOfEntry(entryId);
    // An entry that is not listed or has no date cannot be retried, since the request needs its
    // date.
    if (at < 0 || !_entries[at]->date) return;
    const Analysis &record = *_entries[at];
    platform::fireAndForget(retryPrompt(entryId, record.entry.value_or(QString()), *record.date, record.picture),
                            QStringLiteral("[HomeController] retry"));
}

// Chooses between three courses: refuse while an analysis runs, save again when only the save had
// failed, or show a placeholder and start a new analysis. That analysis is fired off, so awaiting
// this method does not wait for its result.
QCoro::Task<> HomeController::retryPrompt(QString entryId, QString entryText, EntryDate date, std::optional<QString> picture) {
    if (_processingStartedAt.contains(entryId)) {
        emit errorToast(QStringLiteral("This thought is already being analyzed"));
        co_return;
    }
    const qsizetype at = indexOfEntry(entryId);
    if (at >= 0 && _unsaved.contains(entryId)) {
        QPointer<HomeController> self(this);
        // The analysis is already there, so only the store is tried again, with the avatar name
        // kept from the failed save. The service is not asked a second time.
        auto saving = _saveAnalysed(_entries[at], _unsaved.value(entryId).avatarName, false);
        co_await std::move(saving);
        if (self) update();
        co_return;
    }
    // The failure mark goes as soon as a new attempt begins; _handleAsyncProcessingError or
    // _saveAnalysed sets it again if this one fails too.
    _wrongIndex.removeAll(entryId);
    std::optional<QString> avatarId;
    std::optional<QString> video;
    std::optional<EntryDate> writtenAt;
    // These values are read before the placeholder takes the old record's place, since
    // pendingEntry knows nothing of the avatar or video and sets writtenAt to the date it is
    // given.
    if (at >= 0) {
        avatarId = _entries[at]->avatarId;
        video = _entries[at]->video;
        writtenAt = _entries[at]->writtenAt;
    } else {
        // Not among the loaded pages (the sweep at start): its stored map names the avatar.
        for (const Json &map : _allEntryMaps) {
            if (json::string(map, "id") != entryId) continue;
            avatarId = json::optString(map, "avatar_id");
            video = json::optString(map, "video");
            writtenAt = EntryOrderKey::writtenAt(map);
            break;
        }
    }
    auto placeholder = pendingEntry(entryId, date, entryText);
    placeholder->picture = picture;
    // The entry's media stay with it through the retry.
    placeholder->video = video;
    placeholder->avatarId = avatarId;
    // Still the instant it was first written (none on an entry stored before that was kept).
    placeholder->writtenAt = writtenAt;
    _putInItsPlace(placeholder);
    update();
    platform::fireAndForget(_retryAsyncProcessing(entryId, entryText, date, writtenAt, avatarId, picture, video),
                            QStringLiteral("[HomeController] retry"));
}

// Asks for the analysis again, with the same request as a first submit. Everything about the entry
// comes in by value, because the list may change or the record be replaced during the waits.
QCoro::Task<> HomeController::_retryAsyncProcessing(QString entryId, QString entryText, EntryDate date,
                                                    std::optional<EntryDate> writtenAt, std::optional<QString> avatarId, std::optional<QString> picture,
                                                    std::optional<QString> video) {
    QPointer<HomeController> self(this);
    try {
        const QString language = languageCode();
        if (language.isEmpty()) throw std::runtime_error("no interface locale");
        // The context is limited to entries of this entry's avatar; when it has none, entries of
        // all avatars are used.
        const QStringList past = pastEntryLines(avatarId);
        auto reading = filterAndFormatQuestions();
        const QList<Json> items = co_await std::move(reading);
        if (!self || _closed) co_return;
        Json answers = Json::object();
        for (const Json &item : items)
            if (item.is_object())
                for (auto it = item.begin(); it != item.end(); ++it)
                    if (!it.key().empty()) answers[it.key()] = it.value();
        _processingStartedAt.insert(entryId, date.instant());
        const QString uid = SignedInUser::uid();
        std::optional<QString> avatarName;
        if (!uid.isEmpty()) {
            try {
                auto avatarReading = getCurrentAvatar();
                const std::optional<Json> avatar = co_await std::move(avatarReading);
                if (avatar) avatarName = json::optString(*avatar, "name");
            } catch (const std::exception &e) {
                submitLog(QStringLiteral("[RETRY] Could not read the avatar's name: ") + what(e));
            }
            if (!self || _closed) co_return;
        }
        QuarnholdApiService::JournalRequest request =
            journalRequest(avatarId, avatarName, entryId, picture, entryText, language, past, uid, answers, video);
        // The entry's own date, not the time of the retry, so the service sees when it was
        // written.
        request.writtenAt = date.instant();
        QCoro::Task<std::optional<QString>> locating = LocationService::freshLocation();
        request.userLocation = co_await std::move(locating);
        if (!self || _closed) co_return;
        auto asking = QuarnholdApiService().processJournal(std::move(request));
        const Json reply = co_await std::move(asking);
        if (!self || _closed) co_return;
        if (!json::member(reply, "analysis")) {
            submitLog(QStringLiteral("[RETRY] Invalid server response format"));
            platform::fireAndForget(_handleAsyncProcessingError(entryId, entryText), QStringLiteral("[HomeController] error entry"));
        } else {
            auto record = analysedFrom(reply, entryId, date);
            record->writtenAt = writtenAt;
            record->avatarId = avatarId;
            if (!record->picture) record->picture = picture;
            if (!record->video) record->video = video;
            _putInItsPlace(record);
            // Saved as an update by id, not as a new entry.
            auto saving = _saveAnalysed(record, avatarName, false);
            co_await std::move(saving);
            if (!self) co_return;
            update();
        }
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("[RETRY] Journal analysis failed: ") + what(e));
        if (self && !_closed && !_waitForTheLink(entryId))
            platform::fireAndForget(_handleAsyncProcessingError(entryId, entryText), QStringLiteral("[HomeController] error entry"));
    }
    // Runs after success and failure alike; otherwise retryPrompt would go on refusing this id.
    if (self) _processingStartedAt.remove(entryId);
}

// Returns true when the entry was put in the waiting set, and the caller must then not make an
// error entry of it. False means there is no database or the link is up, so the failure had
// another cause.
bool HomeController::_waitForTheLink(const QString &entryId) {
    const platform::cloud::CloudDb *db = AppCloud::db();
    if (!db || db->isOnline()) return false;
    submitLog(QStringLiteral("Offline: the entry waits for its analysis until the link is back: ") + entryId);
    _waitingForLink.insert(entryId);
    // One watch serves all waiting entries: later ids only join the set.
    if (!_linkWatch) {
        _linkWatch = std::make_unique<CloudLinkWatch>();
        QObject::connect(_linkWatch.get(), &CloudLinkWatch::onlineChanged, this, [this](bool online) {
            if (online) _askWaitingEntries();
        });
    }
    update();
    return true;
}

void HomeController::_askWaitingEntries() {
    // The set and the watch are both emptied before any retry starts. A retry that fails offline
    // again puts its id into the fresh set and makes a new watch, so neither is lost to this
    // round.
    const QSet<QString> waiting = std::exchange(_waitingForLink, {});
    _linkWatch.release()->deleteLater();  // it is telling us this, from its own signal
    if (_closed) return;
    for (const QString &id : waiting) {
        // Looked up afresh on each pass, since every retry removes and inserts records in the
        // list. An entry deleted in the meantime is skipped.
        const qsizetype at = indexOfEntry(id);
        if (at < 0 || !_entries[at]->date) continue;
        const Analysis &record = *_entries[at];
        platform::fireAndForget(retryPrompt(id, record.entry.value_or(QString()), *record.date, record.picture),
                                QStringLiteral("[HomeController] retry after the link came back"));
    }
}

QCoro::Task<> HomeController::_sweepUnfinishedAnalyses() {
    if (_unfinishedSwept) co_return;
    // Set before the first wait, so a second call made while the sweep is suspended returns at
    // once.
    _unfinishedSwept = true;
    QPointer<HomeController> self(this);
    // Parsed into a list of its own first: the loop below waits between entries, and _allEntryMaps
    // may change during that time.
    QList<Analysis> records;
    for (const Json &map : _allEntryMaps) {
        // One unreadable stored entry must not stop the sweep of the others.
        try {
            records << Analysis::fromJson(map);
        } catch (const std::exception &e) {
            submitLog(QStringLiteral("Sweep skips an unreadable entry: ") + what(e));
        }
    }
    // The marks are rebuilt from nothing: first the entries whose analysis is still unsaved, then
    // the stored error entries found below.
    _wrongIndex.clear();
    for (auto it = _unsaved.cbegin(); it != _unsaved.cend(); ++it) _wrongIndex << it.key();
    int resent = 0;
    for (const Analysis &record : records) {
        if (record.title == QLatin1String(Analysis::PendingTitle)) {
            if (!record.id || !record.entry || !record.date) continue;
            // Only entries that still carry the pending title are sent again. Error entries are
            // just marked and wait for the person to retry them.
            auto retrying = retryPrompt(*record.id, *record.entry, *record.date, record.picture);
            // Waits until the retry is started, not until its analysis is back, so several
            // analyses can run at the same time.
            co_await std::move(retrying);
            if (!self || _closed) co_return;
            ++resent;
        } else if (record.isError && record.id && !_wrongIndex.contains(*record.id)) {
            _wrongIndex << *record.id;
        }
    }
    submitLog(QStringLiteral("Sweep sent %1 unfinished entries again; %2 failed entries").arg(resent).arg(_wrongIndex.size()));
    update();
}

// Loads the usual levels and sample counts for the current user and avatar. Without either of them
// it does nothing, and any failure is only logged.
QCoro::Task<> HomeController::loadUsualEnergy() {
    QPointer<HomeController> self(this);
    try {
        const QString uid = SignedInUser::uid();
        const QString avatar = cachedAvatarId().value_or(QString()).trimmed();
        if (uid.isEmpty() || avatar.isEmpty()) co_return;
        const QString key = uid + QLatin1Char('/') + avatar;
        // The key joins user and avatar, so a pair that is already loaded is not asked for again,
        // while a change of either one loads anew.
        if (_usualEnergyKey == key) co_return;
        auto asking = QuarnholdApiService().getConsciousnessState(avatar, uid);
        const std::optional<Json> state = co_await std::move(asking);
        // The user or avatar may have changed during the wait. An answer for the earlier pair is
        // dropped, or it would be shown as the new one's levels.
        if (!self || _closed || SignedInUser::uid() != uid || cachedAvatarId().value_or(QString()).trimmed() != avatar) co_return;
        if (!state) co_return;
        // Both maps are read into locals and assigned together at the end. If the second is
        // malformed, the old levels, counts and key all stay, and the next call asks again.
        QHash<QString, double> energy;
        QHash<QString, qint64> samples;
        if (const Json *ema = json::member(*state, "emaBipolar")) {
            if (!ema->is_object()) throw std::runtime_error("\"emaBipolar\" is not a map");
            for (auto it = ema->begin(); it != ema->end(); ++it) {
                if (!it.value().is_number() && !it.value().is_null()) throw std::runtime_error("a usual level is not a number");
                // Null counts as zero: {"a": null, "b": 0.4} gives 0.0 and 0.4. Anything else that
                // is not a number throws and rejects the whole answer.
                energy.insert(QString::fromStdString(it.key()), it.value().is_number() ? it.value().get<double>() : 0.0);
            }
        }
        if (const Json *count = json::member(*state, "sampleCount")) {
            if (!count->is_object()) throw std::runtime_error("\"sampleCount\" is not a map");
            for (auto it = count->begin(); it != count->end(); ++it) {
                if (!it.value().is_number() && !it.value().is_null()) throw std::runtime_error("a sample count is not a number");
                samples.insert(QString::fromStdString(it.key()), it.value().is_number() ? it.value().get<qint64>() : 0);
            }
        }
        _usualEnergy = energy;
        _usualEnergySamples = samples;
        _usualEnergyKey = key;
        update();
    } catch (const std::exception &e) {
        submitLog(QStringLiteral("Usual energy not loaded: ") + what(e));
    }
}

} // namespace qh
