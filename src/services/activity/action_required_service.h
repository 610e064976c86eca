#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "features/requests/action_required_item.h"

namespace qh {

struct IdeaStartResult {
    bool ok = false;
    QString mode = QStringLiteral("generation");
    std::optional<QString> editorUrl;
    bool isStoryboard() const { return mode == QLatin1String("storyboard"); }
    bool operator==(const IdeaStartResult &) const = default;
};

struct ActionRequiredResponse {
    bool success = false;
    QString message;
    bool operator==(const ActionRequiredResponse &) const = default;
};

// The client of the server's action-required events: answering one, fetching the pending
// ones with a local cache, reading one. Static only; UI thread. Every call runs under the
// product server client's time limits, so a stalled server ends in the call's failure.
class ActionRequiredService {
public:
    struct RespondArgs {
        std::optional<bool> approve;
        std::optional<QString> decision;
        std::optional<QString> description;
        std::optional<QString> editedText;
        std::optional<QString> facebookPageId;
        std::optional<QString> reviewId;
        std::optional<QDateTime> scheduledTime;
        std::optional<QStringList> selectedPlatforms;
        std::optional<QString> subreddit;
        std::optional<QString> title;
        std::optional<Json> widgetResponse;
    };

    ActionRequiredService() = delete;

    static constexpr int PendingLimit = 200;

    // Never throws; a failure is success false with its message.
    static QCoro::Task<ActionRequiredResponse> respond(QString eventId, RespondArgs args = {});
    // The ordered request body of an answer.
    static Json respondBody(const QString &eventId, const RespondArgs &args);

    // The pending items in server order. None when they could not be fetched (no connection,
    // a time-out, a refusal, a malformed answer): callers keep what they show. An event that
    // cannot be read is left out alone, with one log line.
    static QCoro::Task<std::optional<QList<ActionRequiredItem>>> getPendingEvents();
    static QList<ActionRequiredItem> readCachedPendingEvents();
    static void normalizePendingEventMaps(QList<Json> &maps, bool dropReminders = true);
    static QCoro::Task<std::optional<ActionRequiredItem>> getEvent(QString eventId);
    static QString pendingCacheKey(const QString &uid);

    static QString resolveSuccessMessage(const std::optional<Json> &actionResult, const Json &body, const QString &decision);
    // "Mar 05 at 14:30 CET" in local time; none for a blank or unreadable time.
    static std::optional<QString> formatScheduledTimeLabel(const QString &text);
    // The board card an idea event put on the board follows the event's outcome.
    static QCoro::Task<> settleBoardCard(QString eventId);
    static QCoro::Task<bool> setBoardCardState(QString eventId, QString state);

    // ---- ideas and carousel slides ----
    static QCoro::Task<IdeaStartResult> generateFromIdea(ActionRequiredItem item);
    // The content type and brief an idea is started with.
    static QString ideaContentType(const ActionRequiredItem &item);
    static QString ideaBrief(const ActionRequiredItem &item);
    static QCoro::Task<bool> rejectIdea(QString eventId, std::optional<QString> reason = std::nullopt);
    static QCoro::Task<bool> autosaveIdeaEdits(QString eventId, Json edits);
    static QCoro::Task<> resolveIdea(QString eventId);
    static QCoro::Task<std::optional<Json>> carouselSlideInfo(QString draftId);
    // None when the server took it, else the words to show.
    static QCoro::Task<std::optional<QString>> regenerateCarouselSlide(QString draftId, qint64 slot, QString headline,
                                                                       QString scenePrompt, QString sticker,
                                                                       QStringList references);

    // ---- media of pending review events ----
    // A review event often arrives before its media is made; these passes fill its
    // "widgetConfig" from the generation jobs and from the person's recent threads.

    // The person's recent threads as the media scan reads them, most recently updated first:
    // each thread's messages in stored order, each a map with "streamingEvents" and
    // "media_attachments" when it has them. The thread store sits above this area, so start-up
    // registers the reader; without one the scan finds nothing.
    class RecentThreads {
    public:
        virtual ~RecentThreads() = default;
        virtual QCoro::Task<QList<QList<Json>>> read(QString uid, int threadCount) = 0;
    };
    static constexpr int MediaScanThreads = 12;

    struct ChatMediaCandidates {
        QHash<QString, Json> byExecId;
        QHash<QString, Json> byReviewId;
    };

    // Both change the maps in place: await them at once, while the list lives.
    static QCoro::Task<> hydrateEventsFromGenerationProcesses(QList<Json> &events);
    static QCoro::Task<> hydrateEventsFromAgentChats(QString uid, QList<Json> &events);
    static QCoro::Task<ChatMediaCandidates> loadAgentChatMedia(QString uid);
    // The media candidates of loaded threads; a thread that cannot be scanned ends the scan
    // with what was found before it.
    static ChatMediaCandidates scanThreadMedia(const QList<QList<Json>> &threads);
    // {"media_url", "media_type", "thumbnail_url"?} of a generation job, or {} without media.
    static Json mediaOfGenerationDoc(const Json &data);
    static bool isMediaCandidate(const Json &event, const QDateTime &now);
    static bool hasAnyMedia(const Json &event);
    static QStringList pendingExecutionIdsOf(const Json &event);
    static QString findFirstStringByKeys(const Json &value, std::initializer_list<std::string_view> keys, int depth = 0);
    static QStringList findStringListByKeys(const Json &value, std::initializer_list<std::string_view> keys, int depth = 0);
    static bool looksLikeGenerationTool(const QString &toolName);

private:
    static QList<ActionRequiredItem> parseEach(const QList<Json> &maps, const char *where);
};

} // namespace qh
