#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh {

class Loop;
struct ActionRequiredItem;
struct IdeaStartResult;

// What a tap on a card opens: the review sheet of the request behind it, the chat of a
// generation or run in progress, the storyboard in the web editor, the agent run sheet, or
// nothing (the caller then opens the card editor). One open at a time in the whole app.
class LoopCardDetail {
public:
    LoopCardDetail() = delete;

    // The tests' ways out; an empty member keeps the built-in one.
    struct HooksForTesting {
        // The event document, else the pending event with that id; none when not found.
        std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString eventId)> findEvent;
        // Completes when the review sheet has closed.
        std::function<QCoro::Task<>(ActionRequiredItem item)> openSheet;
        std::function<QCoro::Task<bool>(QString url, std::optional<QString> avatarId)> openEditor;
        std::function<QCoro::Task<>(QString conversationId, QString title)> openChat;
        // The idea review sheet's ways out.
        std::function<QCoro::Task<IdeaStartResult>(ActionRequiredItem item)> generate;
        std::function<QCoro::Task<>(QString id, QString kind)> discuss;
        std::function<QCoro::Task<std::optional<QString>>()> askRejectReason;
        std::function<QCoro::Task<bool>(QString eventId, QString reason)> reject;
        // A short message over the page; a failure stays longer.
        std::function<void(QString text, bool failure)> say;
    };
    // The calling view's opener of the agent run sheet; false when it cannot show one.
    using RunSheetOpener = std::function<bool(std::shared_ptr<const Loop> card)>;
    static void setHooksForTesting(HooksForTesting hooks);

    // The request behind a live card; none for a done or filed card whose run is neither active
    // nor waiting for a decision.
    static std::optional<QString> liveEventId(const Loop &card);
    // Whether the tap was handled (also while another open runs); false: the caller opens the
    // editor, never for an "ar_" card.
    static QCoro::Task<bool> open(std::shared_ptr<const Loop> card, RunSheetOpener openRunSheet = {});
    // Finds the event and opens its review sheet; false when it is not found.
    static QCoro::Task<bool> openEvent(QString eventId);
    // Opens the event's review sheet; an idea's sheet starts its generation, talks about it or
    // asks why it was turned down. Completes when the sheet closes.
    static QCoro::Task<> openSheetFor(ActionRequiredItem item);
    // Starts making what an approved idea describes and says how that went.
    static QCoro::Task<> startGeneration(ActionRequiredItem item);
    // Why the person turned an idea down: a reason, "" for "Just no", none when dismissed.
    static QCoro::Task<std::optional<QString>> askIdeaRejectReason();
    // The reasons offered, in order; "Just no" follows them.
    static QStringList ideaRejectReasons();
    // What the idea sheet's generate, discuss and reject do after it closed.
    static QCoro::Task<> discussIdea(ActionRequiredItem item);
    static QCoro::Task<> rejectIdea(ActionRequiredItem item);
    static bool busy();
};

} // namespace qh
