#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <optional>
#include <qcorotask.h>
#include "features/agent_chat/turn/cards/social_post_media.h"
#include "services/requests/action_required_item.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/activity/action_required_service.h"

namespace qh {

// The review sheet of one social post that waits for the person's decision: the state the
// sheet shows (what the event, the draft and the generation processes report about its media,
// the chosen platforms, the post time), the decision and the autosave of the person's edits.
// The view binds to it and forwards input; every rule is a function here.
class SocialPostSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through SocialPostSheetController::show")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY editsChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY editsChanged)
    Q_PROPERTY(QString subreddit READ subreddit WRITE setSubreddit NOTIFY editsChanged)
    Q_PROPERTY(QString facebookPageId READ facebookPageId WRITE setFacebookPageId NOTIFY editsChanged)
    Q_PROPERTY(bool isPostDraft READ isPostDraft CONSTANT)
    Q_PROPERTY(QString itemTitle READ itemTitle CONSTANT)
    Q_PROPERTY(QString reviewId READ reviewId CONSTANT)
    Q_PROPERTY(QString contentType READ contentType NOTIFY changed)
    Q_PROPERTY(QString mediaUrl READ effectiveMediaUrl NOTIFY changed)
    Q_PROPERTY(QString mediaType READ effectiveMediaType NOTIFY changed)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl NOTIFY changed)
    Q_PROPERTY(bool showPreview READ showPreview NOTIFY changed)
    Q_PROPERTY(QString previewKind READ previewKind NOTIFY changed)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
    Q_PROPERTY(QString videoSource READ videoSource NOTIFY changed)
    Q_PROPERTY(QString thumbnailInUse READ thumbnailInUse NOTIFY changed)
    Q_PROPERTY(QStringList slides READ slides NOTIFY changed)
    Q_PROPERTY(QString slidesHeader READ slidesHeader NOTIFY changed)
    Q_PROPERTY(int regenSlot READ regenSlot NOTIFY changed)
    Q_PROPERTY(QString placeholderLabel READ placeholderLabel NOTIFY changed)
    Q_PROPERTY(bool mediaGenerating READ mediaGenerating NOTIFY changed)
    Q_PROPERTY(QString musicTitle READ musicTitle CONSTANT)
    Q_PROPERTY(QStringList viewerUrls READ viewerUrls NOTIFY changed)
    Q_PROPERTY(QString viewerReviewId READ viewerReviewId NOTIFY changed)
    Q_PROPERTY(QString editLabel READ editLabel NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    Q_PROPERTY(QStringList mediaUrls READ mediaUrls NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    // The avatar's picture from its document; empty while unknown.
    Q_PROPERTY(QString avatarPhoto READ avatarPhoto NOTIFY changed)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY changed)
    Q_PROPERTY(QVariantList platformChips READ platformChips NOTIFY changed)
    Q_PROPERTY(bool viaBrowser READ viaBrowser NOTIFY changed)
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY changed)
    Q_PROPERTY(bool showSelectAll READ showSelectAll NOTIFY changed)
    Q_PROPERTY(QString selectAllLabel READ selectAllLabel NOTIFY changed)
    Q_PROPERTY(bool redditChosen READ redditChosen NOTIFY changed)
    Q_PROPERTY(bool facebookChosen READ facebookChosen NOTIFY changed)
    Q_PROPERTY(bool usesTitle READ usesTitle NOTIFY changed)
    Q_PROPERTY(int captionLimit READ captionLimit NOTIFY changed)
    Q_PROPERTY(QVariantMap meter READ meter NOTIFY changed)
    Q_PROPERTY(bool showWhen READ showWhen NOTIFY changed)
    Q_PROPERTY(QString whenText READ whenText NOTIFY changed)
    Q_PROPERTY(QString browserNotice READ browserNotice NOTIFY changed)
    Q_PROPERTY(QString blocker READ blocker NOTIFY changed)
    Q_PROPERTY(QString closedLine READ closedLine CONSTANT)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY changed)
    Q_PROPERTY(bool primaryIsClock READ hasFutureTime NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString saveStatus READ saveStatus NOTIFY changed)
public:
    static constexpr const char *kViewUrl =
        "qrc:/Quarnhold/features/agent_chat/turn/sheets/SocialPostApprovalSheet.qml";
    static constexpr platform::Micros SaveDelay = std::chrono::milliseconds(800);
    static constexpr platform::Micros PostNowDisarm = std::chrono::seconds(4);
    static constexpr platform::Micros FutureMargin = std::chrono::seconds(60);

    // The ways out; an empty member keeps the built-in one.
    struct Hooks {
        std::function<QCoro::Task<ActionRequiredResponse>(QString eventId, ActionRequiredService::RespondArgs args)> respond;
        // A bottom snackbar: title, text, background ("#AARRGGBB"), seconds.
        std::function<void(QString title, QString text, QString background, int seconds)> snack;
        std::function<void()> close;
        // Opens the chat about the item; the sheet closes once its thread is known.
        std::function<void(const ActionRequiredItem &item)> talk;
        // The default browser; false when it cannot open the address.
        std::function<bool(const QUrl &url)> openExternally;
        std::function<void(QString text)> copy;
        // The web editor (the agent's browser, else the default one); false when neither opened.
        std::function<QCoro::Task<bool>(std::optional<QString> link, std::optional<QString> mediaType, QString mediaUrl)>
            openEditor;
        // The scene list a video post was made from; none when it cannot be found.
        std::function<QCoro::Task<std::optional<QString>>(QString reviewId)> sceneList;
        std::function<void(QString route, QVariantMap arguments)> navigate;
        // The product server's POST with the person's token: status and body; throws when it
        // does not get through.
        std::function<QCoro::Task<std::pair<int, QByteArray>>(QString path, Json body)> post;
    };

    explicit SocialPostSheetController(ActionRequiredItem item, Hooks hooks = {}, QObject *parent = nullptr);
    ~SocialPostSheetController() override;

    // Opens the sheet for the item; completes once it has closed, whichever way.
    static QCoro::Task<> show(ActionRequiredItem item);

    // Starts the listeners and the one-time load (the sheet does it once it is shown).
    void start();
    // The sheet closes: pending edits are written, the listeners stop.
    Q_INVOKABLE void dispose();
    // The close button: pending edits are written as the sheet goes.
    Q_INVOKABLE void closeSheet() { _close(); }

    const ActionRequiredItem &item() const { return _item; }

    // ---- edits
    QString title() const { return _title; }
    void setTitle(const QString &text);
    QString caption() const { return _caption; }
    void setCaption(const QString &text);
    QString subreddit() const { return _subredditText; }
    void setSubreddit(const QString &text);
    QString facebookPageId() const { return _pageId; }
    void setFacebookPageId(const QString &text);

    // ---- what the sheet shows
    bool isPostDraft() const { return _item.reviewId.startsWith(QLatin1String("draft-")); }
    QString itemTitle() const { return _item.title.trimmed(); }
    QString reviewId() const { return _item.reviewId; }
    QString contentType() const;
    QString effectiveMediaType() const;
    QString effectiveMediaUrl() const;
    QString thumbnailUrl() const { return _thumbnailUrl; }
    QStringList mediaUrls() const { return _mediaUrls; }
    QString mediaUrlField() const { return _mediaUrl; }
    QString mediaTypeField() const { return _mediaType; }
    bool isVideoPost() const;

    // ---- the media preview and its action row
    SocialPostMedia::Preview preview() const;
    bool showPreview() const;
    QString previewKind() const { return SocialPostMedia::previewKind(preview()); }
    QStringList effectiveMediaUrls() const;
    QString thumbnailInUse() const;
    // The picture or song the preview shows (the effective URL; the thumbnail for a video's stand-in).
    QString pictureUrl() const;
    // The inline player's address: a video post's web address, else empty.
    QString videoSource() const;
    QStringList slides() const { return SocialPostMedia::carouselSlides(effectiveMediaUrls()); }
    QString slidesHeader() const { return SocialPostMedia::carouselHeader(int(slides().size())); }
    int regenSlot() const { return int(_item.widgetConfig.regenSlot.value_or(-1)); }
    QString placeholderLabel() const { return SocialPostMedia::generatingLabel(contentType()); }
    bool mediaGenerating() const;
    QString musicTitle() const { return _item.title.isEmpty() ? QStringLiteral("Generated music") : _item.title; }
    // What tapping the picture opens full screen.
    QStringList viewerUrls() const;
    QString viewerReviewId() const;
    std::optional<SocialPostMedia::EditAction> editAction() const;
    QString editLabel() const;
    std::optional<QUrl> editorTarget() const;
    bool canDownload() const { return !effectiveMediaUrl().isEmpty(); }
    bool canCopy() const { return !_caption.trimmed().isEmpty(); }
    Q_INVOKABLE void edit();
    Q_INVOKABLE void download();
    Q_INVOKABLE void copyText();
    QCoro::Task<> openInWebEditor();
    QCoro::Task<> navigateToVideoStudio();
    QString placement() const;
    bool viaBrowser() const;
    QString avatarName() const;
    QString avatarId() const;
    QString avatarPhoto() const { return _avatarPhoto; }
    std::optional<QString> accountFor(const QString &platform) const;
    QStringList selectedPlatforms() const { return _selected; }
    QStringList connectedPlatforms() const { return _connected; }
    QVariantList platformChips() const;
    // Browser mode: one row per place a post of this kind can go, with the avatar's account there.
    QVariantList destinations() const;
    QStringList destinationIds() const;
    Json socialHandles() const { return _socialHandles; }

    // ---- the account dialog of a destination
    struct AccountForm {
        QString label;
        QString placeholder;
        QString help;
        bool operator==(const AccountForm &) const = default;
    };
    static constexpr const char *kExampleAvatar = "Nova";
    static constexpr const char *kAccountsPath = "/api/studio/avatar-accounts";
    static constexpr platform::Micros AccountSaveTimeout = std::chrono::seconds(20);
    static std::optional<AccountForm> accountFormFor(const QString &platform);
    // The dialog's title, fields and their first values; empty when the platform has no setup.
    Q_INVOKABLE QVariantMap accountSetup(const QString &platform) const;
    static Json accountRequest(const QString &avatarId, const QString &platform, const QString &account, const QString &name,
                               const QString &subreddit);
    struct AccountAnswer {
        std::optional<QString> error;  // none: saved
        std::optional<Json> accounts;  // the avatar's saved accounts after the change
    };
    // Throws for a body that is no JSON.
    static AccountAnswer accountAnswerOf(int status, const QByteArray &body);
    // Ends with accountSaveFinished (an empty error: saved).
    Q_INVOKABLE void saveAccount(const QString &platform, const QString &account, const QString &name, const QString &subreddit);
    QCoro::Task<std::optional<QString>> saveAccountNow(QString platform, Json request);
    QStringList chipIds() const;
    bool showSelectAll() const { return chipIds().size() > 2; }
    QString selectAllLabel() const;
    bool redditChosen() const { return _selected.contains(QStringLiteral("reddit")); }
    bool facebookChosen() const { return _selected.contains(QStringLiteral("facebook")); }
    bool usesTitle() const;
    int captionLimit() const;
    QVariantMap meter() const;
    std::optional<QDateTime> plannedTime() const;
    bool hasFutureTime() const;
    QString plannedText() const;
    QString headerLine() const;
    bool showWhen() const { return isPostDraft() && (viaBrowser() || plannedTime().has_value()); }
    QString whenText() const { return hasFutureTime() ? plannedText() : QStringLiteral("No time set"); }
    QString browserNotice() const;
    QString blocker() const;
    QString closedLine() const { return closedLineFor(_item.status); }
    QString primaryLabel() const;
    QString secondaryLabel() const;
    bool submitting() const { return _submitting; }
    bool decided() const { return _decided; }
    QString saveStatus() const { return _saveStatus; }
    bool postNowArmed() const { return _postNowArmed; }
    bool autosaveOn() const { return _draftPath.has_value(); }

    // ---- actions
    Q_INVOKABLE void togglePlatform(const QString &id);
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void primary();
    Q_INVOKABLE void secondary();
    Q_INVOKABLE void reject();
    // "Talk about this": the item's thread in the agent chat instead of a decision now.
    Q_INVOKABLE void discuss();
    // The time picker's answer; false (and a snackbar) for a time that is not far enough ahead.
    Q_INVOKABLE bool pickTime(const QDateTime &chosen);
    // Where the pickers start and end.
    Q_INVOKABLE QDateTime pickerStart() const;
    Q_INVOKABLE QDateTime pickerFirst() const;
    Q_INVOKABLE QDateTime pickerLast() const;

    QCoro::Task<> handleDecision(QString decision);
    void postNow();
    QCoro::Task<> saveEdits();

    // ---- rules
    struct Edits {
        QString title;
        QString caption;
        QString subreddit;
        bool operator==(const Edits &) const = default;
    };
    struct BlockerInput {
        QStringList selected;
        bool viaBrowser = false;
        QString placement;
        QString subreddit;
        std::function<std::optional<QString>(const QString &)> accountFor;
    };
    static QString blockerFor(const BlockerInput &in);
    static QString closedLineFor(const QString &status);
    struct Buttons {
        QString primary;
        QString secondary;
        bool operator==(const Buttons &) const = default;
    };
    static Buttons buttonsFor(bool isDraft, bool hasFutureTime, bool armed, bool isVideo, const QString &plannedText);
    static QString headerLineFor(const QString &avatarName, bool isStory, bool hasFutureTime, const QString &plannedText);
    // The line under a chip: the subreddit, the Facebook page or the YouTube channel; empty for none.
    // The id is compared as it is; the fields' own text goes before what the connector knows.
    static QString chipSubtitleFor(const QString &id, const QString &subredditField, const QString &subreddit,
                                   const QString &pageField, const Json &accountDetails);
    // The chips: the union, "quarnhold" first, the rest by plain comparison.
    static QStringList chipsOf(const QStringList &connected, const QStringList &selected);
    // The title the sheet opens with: empty for a generic title or the caption's opening.
    static QString startTitle(const ActionRequiredItem &item);
    // The answer sent for a decision.
    static ActionRequiredService::RespondArgs answerFor(const QString &decision, const Edits &edits,
                                                        const QStringList &selected, const QString &pageId, bool viaBrowser,
                                                        const std::optional<QDateTime> &pickedTime,
                                                        const ActionRequiredItem &item);
    Edits edits() const { return {_title, _caption, _subredditText}; }

    // ---- listener entry points (the snapshots of the three kinds of documents)
    void applyEvent(const Json &event);
    void applyDraft(const Json &draft);
    void applyGeneration(const QString &processId, const Json &data);
    QStringList listenedProcessIds() const { return QStringList(_listened.begin(), _listened.end()); }
    // The one-time load, with the documents it reads (null for a missing one).
    void applyLoad(const Json &subscriptions, const Json &draft, const QString &draftPath, const Json &avatar);

signals:
    void changed();
    void editsChanged();
    void closeRequested();
    void accountSaveFinished(const QString &platform, const QString &error);

private:
    QCoro::Task<> _load();
    void _startEventListener();
    void _startDraftListener();
    void _tryStartGenerationListener(const Json &map);
    void _startGenerationListener(const QString &id);
    void _cancelGenerationListener(const QString &id);
    void _cancelAllGenerationListeners();
    bool _merge(QString &field, const QString &candidate);
    void _onEdited();
    void _showSaveStatus(const QString &text);
    void _snack(const QString &title, const QString &text, const QString &background, int seconds, bool top = false);
    void _close();

    ActionRequiredItem _item;
    Hooks _hooks;
    QString _title;
    QString _caption;
    QString _subredditText;
    QString _pageId;
    QString _mediaUrl;
    QString _mediaType;
    QStringList _mediaUrls;
    QString _liveContentType;
    QString _thumbnailUrl;
    platform::Subscription _eventSub;
    platform::Subscription _draftSub;
    std::map<QString, platform::Subscription> _generationSubs;
    QSet<QString> _listened;
    QStringList _selected;
    QStringList _connected;
    Json _accountDetails = Json::object();
    QString _subreddit;
    Json _draftData = Json::object();
    Json _socialHandles = Json::object();
    QString _avatarPhoto;
    std::optional<QDateTime> _pickedTime;
    bool _postNowArmed = false;
    platform::TimerHandle _postNowTimer;
    std::optional<QString> _draftPath;
    platform::TimerHandle _saveTimer;
    std::optional<Edits> _savedEdits;
    QString _saveStatus;
    bool _submitting = false;
    bool _decided = false;
    bool _disposed = false;
    bool _started = false;
};

} // namespace qh
