#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh {

class Loop;
struct ActionRequiredItem;

// What a tap on a card opens: the review sheet of the request behind it, the chat of a
// generation or run in progress, the storyboard in the web editor, the agent run sheet, or
// nothing (the caller then opens the card editor). One open at a time in the whole app.
class LoopCardDetail {
public:
    LoopCardDetail() = delete;

    // The ways out; an empty member keeps the built-in one.
    struct Hooks {
        // The event document, else the pending event with that id; none when not found.
        std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString eventId)> findEvent;
        // Completes when the review sheet has closed.
        std::function<QCoro::Task<>(ActionRequiredItem item)> openSheet;
        std::function<QCoro::Task<bool>(QString url, std::optional<QString> avatarId)> openEditor;
        std::function<QCoro::Task<>(QString conversationId, QString title)> openChat;
    };
    // The calling view's opener of the agent run sheet; false when it cannot show one.
    using RunSheetOpener = std::function<bool(std::shared_ptr<const Loop> card)>;
    static void setHooks(Hooks hooks);

    // The request behind a live card; none for a done or filed card whose run is neither active
    // nor waiting for a decision. A card made from a request ("ar_…") always names its request.
    static std::optional<QString> liveEventId(const Loop &card);
    // Whether the tap was handled (also while another open runs); false: the caller opens the
    // editor, never for an "ar_" card.
    static QCoro::Task<bool> open(std::shared_ptr<const Loop> card, RunSheetOpener openRunSheet = {});
    // Finds the event and opens its review sheet; false when it is not found.
    static QCoro::Task<bool> openEvent(QString eventId);
    static bool busy();
};

} // namespace qh
