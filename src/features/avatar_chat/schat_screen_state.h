#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "core/entry_date.h"
#include "core/cards/avatar_card.h"
#include "core/chat/chat_model.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json.h"
#include "platform/models/keyed_list_model.h"
#include "platform/time/clock.h"
#include "platform/async/subscription.h"
#include "services/chat/chat_attachment_source.h"
#include "services/chat/picked_chat_file.h"
#include "services/chat/uploaded_chat_attachment.h"
#include "services/speech/dictation_toggle.h"

namespace qh {

class AvatarConversationWatch;
class SchatBotController;

// One line of the avatar chat's list as QML draws it: a message with what its neighbours and
// the screen decide about it (runs, day label, read tick, quote).
struct SchatMessageRow {
    QString id;
    QString content;
    bool mine = false;
    QString clock;       // the time row's text; empty without a readable time
    QString dayLabel;    // the day pill above the message; empty for none
    bool firstInRun = false;
    bool lastInRun = false;
    int tick = 0;        // own messages: 1 sent, 2 read; 0 for the other party's
    QString quoteName;
    QString quotePreview;
    QString replyToId;
    QVariantList attachments;  // maps: "url", "name", "kind"
    bool highlighted = false;
    QString styled;  // the text with its emphasis as styled text
    bool emphasised = false;  // styled is shown in place of the content (it may be empty: "**")
    QVariantList avatarResults;  // an "avatar_results" message's cards, shown in place of the bubble

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const SchatMessageRow &) const = default;
};

class SchatMessageModel : public platform::KeyedListModel<SchatMessageRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedListModel::KeyedListModel;
};

// The avatar chat screen's state: opening a chat with an avatar or an existing conversation,
// the first page, the live messages and older pages, sending with an optimistic bubble, the
// reply target, and the local copy of the conversation. The message list itself lives in the
// registered SchatBotController; this object turns it into rows for the view.
class SchatScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY changed)
    Q_PROPERTY(bool isAvatarMode READ isAvatarMode NOTIFY changed)
    Q_PROPERTY(bool isSending READ isSending NOTIFY changed)
    // The assistant chat's waiting row, up while its send runs.
    Q_PROPERTY(bool showTypingIndicator READ showTypingIndicator NOTIFY changed)
    // The assistant chat's mode pill.
    Q_PROPERTY(bool isPublicMode READ isPublicMode NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMoreMessages READ hasMoreMessages NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(bool showsStartPrompt READ showsStartPrompt NOTIFY changed)
    Q_PROPERTY(QString conversationId READ conversationIdText NOTIFY changed)
    Q_PROPERTY(QString otherAvatarName READ otherAvatarName NOTIFY changed)
    // The other avatar's name as the screen shows it: with its account's handle where it reads
    // like the person's own avatar's.
    Q_PROPERTY(QString otherAvatarShownName READ otherAvatarShownName NOTIFY changed)
    Q_PROPERTY(QString otherAvatarImageUrl READ otherAvatarImageUrl NOTIFY changed)
    Q_PROPERTY(QString otherAvatarDescription READ otherAvatarDescription NOTIFY changed)
    Q_PROPERTY(bool hasOtherAvatar READ hasOtherAvatar NOTIFY changed)
    Q_PROPERTY(QString speakingAs READ speakingAs NOTIFY changed)
    Q_PROPERTY(bool hasReply READ hasReply NOTIFY changed)
    Q_PROPERTY(QString replyTitle READ replyTitle NOTIFY changed)
    Q_PROPERTY(QString replyPreview READ replyPreview NOTIFY changed)
    Q_PROPERTY(QObject *messages READ messagesModel CONSTANT)
    // The view says whether its page is the one on top (the heartbeat writes only then).
    // The composer's uploaded attachments waiting to be sent: maps url, name, kind.
    Q_PROPERTY(QVariantList staged READ stagedItems NOTIFY changed)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY changed)
    // Dictation into the composer's field; the field reports its text through setDraft.
    Q_PROPERTY(DictationToggle *dictation READ dictation CONSTANT)
public:
    static constexpr int PageSize = 30;
    static constexpr std::int64_t EchoWindowMicros = 5'000'000;
    static constexpr std::chrono::seconds HeartbeatInterval{5};
    static constexpr std::chrono::milliseconds HighlightTime{1400};
    static constexpr int JumpPages = 5;

    explicit SchatScreenState(QObject *parent = nullptr);
    ~SchatScreenState() override;

    // The route's properties (SchatScreen::toProperties) start the screen.
    Q_INVOKABLE void start(const QVariantMap &properties);
    // A conversation of a character or a scene: the story screen takes this one's place.
    Q_INVOKABLE void redirectToStory(const QString &characterId, const QString &scenarioId, const QString &conversationId) {
        _redirectToStory(characterId, scenarioId, conversationId);
    }
    // The composer's send: the text as typed.
    Q_INVOKABLE void send(const QString &text);
    // The composer's attachment button: pick files, upload them and stage what was stored.
    Q_INVOKABLE void addAttachments();
    DictationToggle *dictation() const { return _dictation; }
    // What the composer's field holds now and where its cursor stands.
    Q_INVOKABLE void setDraft(const QString &text, int cursor);
    // Takes one staged upload off the strip; the stored file stays.
    Q_INVOKABLE void removeStaged(int index);
    QVariantList stagedItems() const;
    bool isUploading() const { return _isUploading; }
    const QList<UploadedChatAttachment> &staged() const { return _staged; }
    QCoro::Task<> _addAttachments(ChatAttachmentSource source);
    // What a staged upload is sent as.
    static chat_model::MessageAttachment attachmentOf(const UploadedChatAttachment &upload);
    Q_INVOKABLE void startReply(const QString &messageId);
    Q_INVOKABLE void cancelReply();
    // "Start Chat" on an avatar results card: the chat with that avatar.
    Q_INVOKABLE void startChatWithResult(const QVariantMap &card);
    // A card's "View Profile" and picture tap: the owner's profile of that avatar, when the card
    // names both; true when it opened.
    Q_INVOKABLE bool viewProfileOfResult(const QVariantMap &card);
    // The bar's picture: the other avatar's profile, with the navigation log lines.
    Q_INVOKABLE bool openOtherAvatarProfile();
    // The list came within reach of its oldest end.
    Q_INVOKABLE void nearOldestEnd();
    // Only web addresses open; anything else is ignored.
    Q_INVOKABLE void openAttachment(const QString &url);
    Q_INVOKABLE void leave();
    // The bar's mode pill: flips the stored mode, then redraws for it.
    Q_INVOKABLE void toggleMode();
    QCoro::Task<> _toggleMode();
    QCoro::Task<> _refreshDataForModeChange();
    bool isPublicMode() const;
    // The tap on a quote: scrolls to the quoted message, loading up to five older pages.
    Q_INVOKABLE void jumpToMessage(const QString &messageId);
    QCoro::Task<> _jumpToMessage(QString messageId);

    bool isInitializing() const { return _isInitializing; }
    bool isAvatarMode() const { return _isAvatarMode; }
    bool showTypingIndicator() const { return _showTypingIndicator; }
    void removeTypingIndicator();
    bool isSending() const;
    bool isLoadingMore() const { return _isLoadingMore; }
    bool hasMoreMessages() const { return _hasMoreMessages; }
    bool preparing() const;
    bool showsStartPrompt() const;
    QString conversationIdText() const { return _conversationId.value_or(QString()); }
    QString otherAvatarName() const { return _otherAvatar ? _otherAvatar->name : QString(); }
    QString otherAvatarShownName() const;
    QString otherAvatarImageUrl() const { return _otherAvatar ? _otherAvatar->imageUrl.value_or(QString()) : QString(); }
    QString otherAvatarDescription() const { return _otherAvatar ? _otherAvatar->description.value_or(QString()) : QString(); }
    bool hasOtherAvatar() const { return _otherAvatar.has_value(); }
    QString speakingAs() const { return _speakingAs(_myAvatar); }
    bool hasReply() const { return _replyingTo.has_value(); }
    QString replyTitle() const;
    QString replyPreview() const { return _replyingTo ? _replyingTo->previewText() : QString(); }
    QObject *messagesModel() { return &_rows; }

    // --- rules, each tested where it sits ---
    // The other side's name, with its handle when it reads like the person's own avatar's
    // (`uid`: the person's, for an avatar of theirs that names no owner).
    static QString shownOtherName(const std::optional<AvatarCard> &other, const std::optional<AvatarCard> &mine, const QString &uid);
    // "user" for the person's own avatar, "assistant" for anyone else or none.
    static QString _computeMessageRole(const std::optional<QString> &senderAvatarId, const std::optional<AvatarCard> &myAvatar);
    // "Today", "Yesterday", "March 5" or "March 5, 2024" in local time; empty when unreadable.
    static QString _dayLabel(const QString &time, const QDateTime &now);
    static bool _showsDayDivider(const QList<chat_model::Message> &messages, int index);
    static bool _sameRun(const chat_model::Message *a, const chat_model::Message *b);
    // In avatar mode: sent by the signed-in person (or "user"); otherwise a "user" role.
    static bool isMine(const chat_model::Message &message, bool avatarMode, const QString &uid);
    static bool isReadBy(const chat_model::Message &message, const std::optional<EntryDate> &otherReadAt);
    static bool canOpenAttachment(const QString &url);
    // The other party's text without a time row: "*…*" on one line is italic, the asterisks
    // go, a stretch of white space between emphases is dropped. (text, italic) in order;
    // without an emphasis the whole content as one plain fragment.
    static QList<QPair<QString, bool>> _emphasisFragments(const QString &content);
    // The fragments as escaped styled text for the view.
    static QString _styledText(const QList<QPair<QString, bool>> &fragments);
    // "You as " + the avatar's name, or "Avatar Chat".
    static QString _speakingAs(const std::optional<AvatarCard> &myAvatar);
    // The rows of a list, newest first, as the reversed list draws them.
    static std::vector<SchatMessageRow> rowsFor(const QList<chat_model::Message> &messages, bool avatarMode, const QString &uid,
                                                const std::optional<EntryDate> &otherReadAt, const QDateTime &now,
                                                const std::optional<QString> &highlightedId = std::nullopt);

    // --- merging, driven by the cloud reads or by tests ---
    struct Doc {
        QString id;
        platform::cloud::CloudMap data;
    };
    // The newest page, newest first as the query answers it.
    void _mergeFirstPage(const std::vector<Doc> &newestFirst);
    // One "added" change of the live query; true when the list changed.
    bool _mergeAdded(const Doc &doc, const QString &uid);
    // An older page, newest first.
    void _mergeOlderPage(const std::vector<Doc> &newestFirst);

    // The send to the server; tests put their own in.
    using Sender = std::function<QCoro::Task<>(QString conversationId, QString uid, QString avatarId, QString text,
                                               QString clientMessageId, Json attachments, std::optional<QString> replyTo)>;
    Sender sender;
    // True when the message went out. A refused or failed send gives the typed text back
    // (composerRestored), so nothing the person wrote is lost.
    QCoro::Task<bool> handleMessageSend(QString text, QList<chat_model::MessageAttachment> attachments = {});
    // The opening's initial message, sent once the controller is ready.
    QCoro::Task<> _startChatWithSelection(QString initial);
    // The error snackbar's look: red at 80 %, text FF1A1A2E in light mode, white otherwise.
    static QVariantMap errorSnackbarStyle(bool light);
    // Outside avatar mode: makes sure the conversation exists here and in the cloud, then hands
    // the words to the controller.
    QCoro::Task<> _sendMessageAndUpdateData(QString text, SchatBotController &controller);
    // The composer's send with what is staged; a send that does not go through stages them again.
    QCoro::Task<> _submit(QString text);
    // The uploader's pick, upload and quota answer; by default the uploader's own.
    using FilePicker = std::function<QCoro::Task<QList<PickedChatFile>>(ChatAttachmentSource)>;
    using FileUploader = std::function<QCoro::Task<QList<UploadedChatAttachment>>(QList<PickedChatFile>)>;
    void setPickFilesForTesting(FilePicker pick) { _pickFiles = std::move(pick); }
    void setUploadFilesForTesting(FileUploader upload) { _uploadFiles = std::move(upload); }
    void setQuotaRefusedForTesting(std::function<bool()> refused) { _quotaRefused = std::move(refused); }

    // Test seams and the screen's state.
    std::optional<QString> _conversationId;
    std::optional<AvatarCard> _myAvatar;
    std::optional<AvatarCard> _otherAvatar;
    std::optional<chat_model::Message> _replyingTo;
    std::optional<EntryDate> _otherReadAt;
    std::optional<EntryDate> _clearedAt;
    QSet<QString> _processedMessageIds;
    bool _isAvatarMode = false;
    bool _showTypingIndicator = false;
    SchatBotController &controller();
    // Rebuilds the rows from the controller's messages.
    void refreshRows();

signals:
    void changed();
    // A send that did not go through gives the typed text back to the composer.
    void composerRestored(const QString &text);
    // The view scrolls its row `row` (newest first) into sight.
    void scrollToRow(int row);
    // New messages came in: one's own send always shows the newest end, a live one only to
    // a reader already near it.
    void newestArrived(bool own);
    // Dictation wrote into the draft: the field takes the text and the cursor.
    void draftDictated(const QString &text, int cursor);

private:
    QCoro::Task<> _startAvatarChat(AvatarCard other);
public:
    // The opening, each step awaited: the controller's own first load (at most 5 s), the
    // person's data, then the conversation id; the screen shows its loading state until then.
    QCoro::Task<> _initializeEverything();
    QCoro::Task<> _ensureControllerInitialized();
    void _restoreSessionState();

    // Restores a conversation: the local record first, else the cloud's.
    QCoro::Task<> _loadConversation(QString conversationId);
    QCoro::Task<> _loadAvatarConversationFromFirestore(QString conversationId);
    // The cloud record as the local cache keeps it; none without a readable document.
    QCoro::Task<std::optional<Json>> _fetchConversationMetadata(QString conversationId, QString uid);
    // Works out the other avatar: the record's sides, the cloud's, the participants, the
    // messages, the full avatar document, then the title.
    QCoro::Task<> _initializeAvatarFromConversation(QString conversationId, Json record);

    // A legacy chat's stored messages as shown: option prompts dropped, repeats (same id, or
    // same text, time and sender) shown once.
    static QList<chat_model::Message> _storedLegacyMessages(const Json &record);

    // Keeps the conversation present while this chat's page is the one on top; a page
    // pushed over it stops the writes until it is on top again.
    void _startActiveConversationHeartbeat(const QString &conversationId);
    void _stopActiveConversationHeartbeat();
    void _heartbeatTick();
    // The navigator's page this screen opened on; -1 when it opened outside any page.
    int _pageId = -1;

private:
    void _restoreLegacyChat(const Json &record);
    void _redirectToStory(const QString &characterId, const QString &scenarioId, const QString &conversationId);
    QCoro::Task<> _restoreAvatarConversation(QString conversationId, Json record);
    // The current avatar is one of the record's two; else "Wrong Avatar" and the page closes.
    bool _ownedByCurrentAvatar(const Json &record, const QString &logPrefix, const QString &refusalEnd = {});
    QCoro::Task<> _loadAvatarMessagesFromFirestore(QString conversationId);
    QCoro::Task<> _loadMoreAvatarMessages();
    QCoro::Task<> _saveAvatarConversationToLocal();
    void _startAvatarMessagesListener(const QString &conversationId);
    void _stopAvatarMessagesListener();
    void _startConversationListener(const QString &conversationId);
    void _applyConversation(const QString &conversationId, const platform::cloud::CloudMap &data);
    void _sortAndNotify();
    void showError(const QString &title, const QString &text, int seconds = 3);

    std::optional<QString> _routeText;
    bool _isInitializing = true;
    bool _isLoadingMore = false;
    bool _hasMoreMessages = true;
    bool _sendingHere = false;
    bool _closed = false;
    // The controller's loading flag as last seen: its fall clears a waiting row left up.
    bool _controllerWasLoading = false;
    QMetaObject::Connection _loadingWatch;
    bool _isUploading = false;
    QList<UploadedChatAttachment> _staged;
    QString _draft;
    int _draftCursor = -1;
    DictationToggle *_dictation = nullptr;
    platform::TimerHandle _heartbeatTimer;
    platform::TimerHandle _highlightTimer;
    std::optional<QString> _heartbeatConversationId;
    std::optional<platform::cloud::DocumentSnapshot> _oldestMessageDoc;

public:
    std::optional<QString> _highlightedMessageId;

private:
    FilePicker _pickFiles;
    FileUploader _uploadFiles;
    std::function<bool()> _quotaRefused;
    platform::Subscription _messagesSubscription;
    std::unique_ptr<AvatarConversationWatch> _conversationSubscription;
    std::shared_ptr<SchatBotController> _controller;
    SchatMessageModel _rows;
};

} // namespace qh
