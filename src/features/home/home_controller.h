#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "base/api/home_controller_port.h"
#include "core/analysis.h"
#include "core/journal_entry_index.h"
#include "platform/async/async_mutex.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/json.h"
#include "platform/registry/registry.h"
#include "platform/time/timestamp.h"

namespace qh::platform {
template <typename T> class ResultSlot;
namespace prefs { class KeyValueStore; }
namespace cloud {
class CloudMap;
class CloudValue;
class DocumentSnapshot;
class QuerySnapshot;
}
}

namespace qh {

class CloudLinkWatch;

class DictationSession;
class SpeechToText;

// The signed-in person's home state: the current avatar (read by almost every screen), the
// journal entries of that avatar with their paging, the journal draft and the profile map.
// Lazy and re-creatable in the registry; the session clean-up deletes it. Every operation of
// the current avatar also works on a throwaway instance that was never started.
class HomeController : public QObject,
                       public platform::RegistryLifecycle,
                       public HomeControllerPort,
                       public std::enable_shared_from_this<HomeController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("read it from the registry")
    Q_PROPERTY(int avatarVersion READ avatarVersion NOTIFY avatarVersionChanged)
    Q_PROPERTY(QString journalText READ journalText WRITE setJournalText NOTIFY journalTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY updated)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY updated)
    Q_PROPERTY(bool hasMoreEntries READ hasMoreEntries NOTIFY updated)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY updated)
public:
    // Reads and writes nothing.
    HomeController();
    ~HomeController() override;

    static constexpr int PageSize = 10;
    static constexpr auto LoadMoreDelay = std::chrono::milliseconds(100);
    static inline const QString LastInitUidKey = QStringLiteral("home_controller_last_init_uid");
    static inline const QString ColdStartAvatarKey = QStringLiteral("home_cached_current_avatar");
    static inline const QString JournalShowcaseKey = QStringLiteral("journal");

    // --- Life cycle ---
    void onInit() override;
    void onClose() override;
    bool isClosed() const { return _closed; }
    // Rebuilds the views bound to the controller.
    void update() {
        // Entries may have changed in place: the index looks at each again before its next answer.
        _entryIndexRecheck = true;
        _storeIndexRecheck = true;
        fileEntryIndexLater();
        emit updated();
    }

    QCoro::Task<> _initializeController();
    QCoro::Task<> _bootstrapHomeSessionStart();
    // Keeps the user document's "profile" map in `profile`.
    QCoro::Task<> getProfile();
    void setShowcaseValue();

    // --- The current avatar ---
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool forceReload = false) override;
    QCoro::Task<bool> setCurrentAvatar(Json avatar) override;
    // The user document's older "avatars" list; empty when absent or on any failure.
    QCoro::Task<QList<Json>> getAvatars();
    std::optional<QString> currentAvatarIdSync() const;
    bool hasCurrentAvatar() const override;
    QString getCombinedUserId() const override;
    const std::optional<Json> &cachedCurrentAvatar() const { return _cachedCurrentAvatar; }
    int avatarVersion() const { return _avatarVersion; }

    // A map, or a text id as {"id", "name"}; anything else none.
    static std::optional<Json> _coerceCurrentAvatar(const platform::cloud::CloudValue &value);
    // Milliseconds since the epoch from any stored value; 0 when it has none.
    static std::int64_t _safeAvatarCacheVersion(const platform::cloud::CloudValue &value);
    static std::int64_t _safeAvatarCacheVersion(const Json &value);
    static Json _withAvatarCacheVersion(Json avatar);
    // Whether any of the seven keys the views show differs.
    static bool _avatarCoreChanged(const std::optional<Json> &before, const Json &after);

    // --- The journal entries of the current avatar ---
    QCoro::Task<> getAllEntries();
    QCoro::Task<> refreshEntries();
    QCoro::Task<> reloadEntries() override { return refreshEntries(); }
    void loadMoreEntries();
    // `entries` without the ones the person hid, unless hidden entries are revealed.
    QList<std::shared_ptr<Analysis>> filteredEntries() const;
    // Makes an entry of text as if typed; answers whether it was analysed and stored (a blank
    // text, a duplicate or any failure answers false, so the caller keeps its own copy).
    QCoro::Task<bool> createJournalEntryFromText(QString text) override;
    void refreshShowcase() override;
    void loadProfileAndEntries() override;

    const QList<std::shared_ptr<Analysis>> &entries() const { return _entries; }
    // The index over `entries`, in step with them.
    JournalEntryIndex &entryIndex();
    // Files the index's search runs in turns of the event loop once the entries changed, so that
    // a search, the first keystroke on the journal page too, finds them filed rather than filing
    // them all itself.
    void fileEntryIndexLater();
    static constexpr int FiledPerTurn = 250;
    // The index over every entry of this avatar the store holds, what the journal's search
    // looks in: the loaded entries first (the same records), then the store's others in its
    // order, each read once and handed to its page when that page loads.
    JournalEntryIndex &storeIndex();
    const QList<Json> &allEntryMaps() const { return _allEntryMaps; }
    // How many entries of this avatar the store holds, each id once, with those written here
    // that the last read has not brought yet; ids in `hidden` are left out. Not only the pages
    // loaded: the journal's header count.
    int storedEntryCount(const QSet<QString> *hidden = nullptr) const;
    int currentPage() const { return _currentPage; }
    bool hasMoreEntries() const { return _hasMoreEntries; }
    bool isLoadingMore() const { return _isLoadingMore; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &loadedAvatarId() const { return _loadedAvatarId; }

    // --- The rest of the home state ---
    QString journalText() const { return _journalText; }
    void setJournalText(const QString &text);
    const std::optional<Json> &profile() const { return _profile; }
    void setProfile(std::optional<Json> profile) { _profile = std::move(profile); }
    std::optional<bool> journalShowcaseSeen() const { return _journalShowcaseSeen; }
    const QStringList &wrongIndex() const { return _wrongIndex; }

    // --- The submit path and its retries ---
    static inline const QString ErrorTitle = QStringLiteral("Unable to analyze entry");
    static inline const QString ErrorAnalysis = QStringLiteral("Analysis failed. Tap retry to try again.");
    static inline const QString PendingAnalysis = QStringLiteral("Please wait while we analyze your thought...");
    // The entry as it shows while its analysis runs (placeholder of a new entry or of a retry).
    static std::shared_ptr<Analysis> pendingEntry(const QString &id, EntryDate date, const QString &text);
    static constexpr auto DuplicateWindow = std::chrono::seconds(300);
    static constexpr int PastEntryCount = 50;

    // Shows a placeholder at once, has the server analyse the text and saves the result; any
    // failure leaves an error entry that can be retried. Never fails.
    QCoro::Task<> processPromptAsync(QString text, std::optional<QString> imageUrl = std::nullopt,
                                     std::optional<QString> videoUrl = std::nullopt);
    // processPromptAsync, answering whether the analysed entry was stored.
    QCoro::Task<bool> _processPrompt(QString text, std::optional<QString> imageUrl, std::optional<QString> videoUrl);
    // Eight characters of A-Z and 0-9.
    static QString _generateId();
    // One past-entry line of the analysis request; empty when the entry gives none.
    static QString pastEntryLine(const Analysis &entry);
    // The retry of an error entry. An entry whose analysis came back but could not be saved
    // is saved again instead of being analysed again.
    QCoro::Task<> retryPrompt(QString entryId, QString entryText, EntryDate date, std::optional<QString> picture);
    Q_INVOKABLE void retryEntry(const QString &entryId);
    // A screen's own placeholder while it uploads: put at the top, then taken out by id.
    void insertEntry(std::shared_ptr<Analysis> entry);
    void removeEntries(const QString &entryId);
    QCoro::Task<> _handleAsyncProcessingError(QString entryId, QString entryText);
    QCoro::Task<> _sweepUnfinishedAnalyses();
    // The person's questionnaire answers, one map per item; none when they have not answered
    // (no "prefs" yet). Fails when nobody is signed in.
    QCoro::Task<QList<Json>> filterAndFormatQuestions();
    bool isProcessing(const QString &entryId) const { return _processingStartedAt.contains(entryId); }
    // Entries whose analysis failed while the link to the server was down: they stay stored as
    // waiting (pending) and are asked for again as soon as the link is back.
    bool isWaitingForLink(const QString &entryId) const { return _waitingForLink.contains(entryId); }
    // Analysed entries whose save failed, by id; saved again by a retry.
    bool hasUnsavedAnalysis(const QString &entryId) const { return _unsaved.contains(entryId); }

    // --- Usual energy ---
    QCoro::Task<> loadUsualEnergy();
    const QHash<QString, double> &usualEnergy() const { return _usualEnergy; }
    const QHash<QString, qint64> &usualEnergySamples() const { return _usualEnergySamples; }
    const std::optional<QString> &usualEnergyKey() const { return _usualEnergyKey; }

    // --- Suggestion ticks of the entry being read ---
    // count boxes, those at the selected indices ticked (others ignored); listeners rebuild
    // after the current frame.
    void initializeCheckboxes(int count, const QList<std::int64_t> &selected);
    const QList<bool> &checkboxes() const { return _checkboxes; }

    // --- Dictation into the journal input ---
    // Starts dictation when none runs, stops it otherwise. Never fails: a start that fails
    // shows "Recording Error".
    QCoro::Task<> toggleRecording();
    QCoro::Task<> requestMicrophonePermission();
    // Waits for the last words of a recording that was just stopped; at once when none.
    QCoro::Task<> settleDictation();
    bool isRecording() const { return _isRecording; }
    const std::optional<platform::Timestamp> &dictationStartedAt() const { return _dictationStartedAt; }
    // The engine dictation listens with; the platform's when none is set before first use.
    void setSpeechEngine(std::shared_ptr<SpeechToText> engine) { _voiceStt = std::move(engine); }
    // Where the journal input's cursor is (a UTF-16 offset; -1 for the end), so dictated
    // words land there.
    Q_INVOKABLE void setJournalCursor(int cursor) { _journalCursor = cursor; }
    int journalCursor() const { return _journalCursor; }
    void _trackDictationEnd();
    void _onDictationChanged();
    void _onDictationFatal(const QString &message);

    // --- Edited and deleted entries ---
    // The first loaded entry with the id; none when it is not loaded.
    std::shared_ptr<Analysis> entryById(const QString &id) const;
    // Puts `entry` in place of the first loaded entry with its id, and its text, edit mark and
    // edit time into the first cached map of that id; then announces the change.
    void replaceEditedEntry(const std::shared_ptr<Analysis> &entry);
    // A screen's own stand-in for an entry (its placeholder turned into a time-out error, or an
    // error entry given its picture back), in the place of the entry with the id; announced.
    void replaceEntry(const QString &entryId, std::shared_ptr<Analysis> replacement);
    // Offers a retry for the entry.
    void markFailed(const QString &entryId);

signals:
    void updated();
    // The journal input should show its end (dictated words arrived).
    void journalScrollToEndRequested();
    void avatarVersionChanged();
    void journalTextChanged();
    // A short message for the person (an error toast).
    void errorToast(const QString &message);

private:
    struct LoadTicket;

    platform::prefs::KeyValueStore &box() const;
    bool isCurrentFor(const QString &uid) const;
    std::optional<QString> cachedAvatarId() const;

    // Avatar steps.
    QCoro::Task<std::optional<Json>> _lazyCurrentAvatar(QString uid);
    QCoro::Task<std::optional<Json>> _fetchCurrentAvatarFromFirestore(std::uint64_t epoch, bool fromServer);
    QCoro::Task<Json> _mergeAvatarWithCanonicalDoc(Json avatar, bool fromServer);
    void _primeAvatarColdStart();
    void _persistAvatarColdStart(const Json &avatar);
    void _listenToAvatarChanges();
    void _onUserDocSnapshot(const QString &listenerUid, const platform::cloud::DocumentSnapshot &snap);
    // Entries written, changed or deleted elsewhere (the person's other computers, the server)
    // reach the list without a restart: a day the list reads that holds an entry it has not
    // loaded, or whose stored form of a loaded one changed or went since the server last sent
    // it, reloads the list.
    void _followJournal(const QString &uid);
    void _onJournalSnapshot(const QString &listenerUid, const platform::cloud::QuerySnapshot &snap);
    platform::Subscription _journalSubscription;
    bool _followReloading = false;
    // News came while the list was being read: it is read again.
    bool _followAgain = false;
    // Per followed day, each entry's stored form as last seen (the server's, or this computer's
    // own writes on their way), so that a later answer of the server can tell a change made
    // elsewhere from this computer's own. The values share the snapshot's data.
    QHash<QString, QHash<QString, platform::cloud::CloudValue>> _followedDays;
    bool _followedServer = false;
    // The days whose last form told held this computer's writes not yet sent.
    QSet<QString> _pendingDays;
    void _raiseAvatarVersion();
    void _cacheAvatarLocally(const QString &uid, const Json &avatar);

    // Entry steps.
    bool isLoadCurrent(const LoadTicket &ticket) const;
    QCoro::Task<> _backgroundSync(std::shared_ptr<LoadTicket> ticket, int previousPage,
                                  std::shared_ptr<platform::ResultSlot<void>> done);
    QCoro::Task<> _avatarThenUsualEnergy();
    QCoro::Task<> _reloadAfterAvatarChange(QString uid);
    void _loadPage(int page);
    void _adoptLegacyHiddenEntries(const QList<Json> &maps);

    void _prefetchVideos();

    // Submit steps.
    QCoro::Task<> _retryAsyncProcessing(QString entryId, QString entryText, EntryDate date, std::optional<EntryDate> writtenAt,
                                        std::optional<QString> avatarId, std::optional<QString> picture, std::optional<QString> video);
    QCoro::Task<> _saveAnalysed(std::shared_ptr<Analysis> record, std::optional<QString> avatarName, bool isNew);
    void _putInItsPlace(const std::shared_ptr<Analysis> &record);
    qsizetype indexOfEntry(const QString &id) const;
    QStringList pastEntryLines(const std::optional<QString> &avatarId) const;
    QString languageCode() const;

    bool _closed = false;
    bool _started = false;
    QString _journalText;
    bool _mirrorDraft = false;

    QList<std::shared_ptr<Analysis>> _entries;
    JournalEntryIndex _entryIndex;
    bool _entryIndexRecheck = true;
    bool _filingLater = false;
    QList<Json> _allEntryMaps;
    // The store's entries read for the search before their page loaded, by id; cleared
    // whenever the stored maps change. Unreadable ones are remembered so as not to retry.
    QHash<QString, std::shared_ptr<Analysis>> _readAhead;
    QSet<QString> _unreadableAhead;
    void _storedMapsChanged();
    JournalEntryIndex _storeIndex;
    bool _storeIndexRecheck = true;
    int _currentPage = 0;
    bool _hasMoreEntries = true;
    bool _isLoadingMore = false;
    bool _isLoading = true;
    std::optional<Json> _profile;
    QStringList _wrongIndex;
    std::optional<bool> _journalShowcaseSeen;
    platform::Subscription _privacyWorker;

    std::optional<Json> _cachedCurrentAvatar;
    std::optional<QString> _loadedAvatarId;
    std::uint64_t _avatarEpoch = 0;
    std::shared_ptr<platform::ResultSlot<std::optional<Json>>> _avatarFetchInFlight;
    platform::AsyncMutex _avatarLock;
    int _avatarVersion = 0;
    platform::Subscription _userDocSubscription;
    bool _isSwitchingAvatar = false;
    std::shared_ptr<platform::ResultSlot<void>> _backgroundSyncDone;
    std::uint64_t _loadGeneration = 0;
    QHash<QString, platform::Timestamp> _processingStartedAt;
    bool _unfinishedSwept = false;
    struct Unsaved {
        std::optional<QString> avatarName;
        bool isNew = true;
    };
    QHash<QString, Unsaved> _unsaved;
    // True (and the entry kept waiting) when its analysis failed because the link is down.
    bool _waitForTheLink(const QString &entryId);
    void _askWaitingEntries();
    QSet<QString> _waitingForLink;
    std::unique_ptr<CloudLinkWatch> _linkWatch;
    QHash<QString, double> _usualEnergy;
    QHash<QString, qint64> _usualEnergySamples;
    QList<bool> _checkboxes;
    std::optional<QString> _usualEnergyKey;

    DictationSession &dictation();
    bool _isRecording = false;
    std::optional<platform::Timestamp> _dictationStartedAt;
    std::shared_ptr<SpeechToText> _voiceStt;
    std::shared_ptr<DictationSession> _dictation;
    int _journalCursor = -1;
};

} // namespace qh
