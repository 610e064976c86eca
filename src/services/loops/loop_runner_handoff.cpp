// Whether a queued card is better left to another of the person's devices, and whether this
// install can do its job at all.
#include "services/loops/loop_runner.h"

#include <QDebug>

#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// Both are in microseconds: 90 seconds for leaving a card to a browser tab or a picked desktop, 15
// seconds for the device that answered it. Once the window has passed the leave rules answer no,
// so a card that the other device does not take is not left to it forever.
constexpr std::int64_t TabWindowUs = 90'000'000;
constexpr std::int64_t AnswerWindowUs = 15'000'000;

// A requirement outside this list is dropped by neededCapabilities, so missingCapability cannot
// report it.
const QStringList &knownCapabilities() {
    static const QStringList caps = {QStringLiteral("editors"), QStringLiteral("video_driver"), QStringLiteral("render"),
                                     QStringLiteral("linkedin_sponsor")};
    return caps;
}

// The run's last change, else the card's.
Loop::Time lastChange(const Loop &card) { return card.runUpdatedAt() ? card.runUpdatedAt() : card.updatedAt; }

// A missing time counts as outside the window, and so does an age exactly equal to it. A time
// ahead of now gives a negative age and counts as inside.
bool within(const Loop::Time &t, platform::Timestamp now, std::int64_t windowUs) {
    return t && now.micros() - t->micros() < windowUs;
}

void handoffLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

} // namespace

QStringList LoopRunner::neededCapabilities(const Loop &card) {
    QStringList out;
    const Json *requires_ = card.agentTask ? json::array(json::member(*card.agentTask, "requires")) : nullptr;
    if (!requires_) return out;
    for (const Json &entry : *requires_) {
        const QString c = json::scalarText(&entry).trimmed();
        if (knownCapabilities().contains(c)) out << c;
    }
    return out;
}

// Gives the first unmet requirement in the card's own order, or an empty string when there is
// none. A card requiring "render" and "editors" on an install that has only "editors" gives
// "render".
QString LoopRunner::missingCapability(const Loop &card, const QStringList &capabilities) {
    for (const QString &c : neededCapabilities(card))
        if (!capabilities.contains(c)) return c;
    return {};
}

bool LoopRunner::needsEditorWork(const Loop &card) {
    // An unset mode does not compare equal to false, so only an explicit false ends the check
    // here. The two refusals come before the positive signs and win over them: a card with media
    // type "video" still answers false when its mode is false.
    if (productionModeFor(card) == false) return false;
    if (drivesVideoCard(card)) return false;
    if (isProductionCard(card)) return true;
    if (card.sourceRef && card.sourceRef->startsWith(QLatin1String("series:"))) return true;
    if (card.agentTask && card.agentTask->is_object() && card.agentTask->contains("guided")) return true;
    if (card.mediaType == QStringLiteral("video")) return true;
    return card.runHasEditorResultsReady();
}

// A true answer keeps leaveToBrowserTab from leaving the card to a tab, even when its chat is open
// in one.
bool LoopRunner::isScheduledWork(const Loop &card) {
    if (card.sourceRef && card.sourceRef->startsWith(QLatin1String("series:"))) return true;
    if (card.agentTask && json::object(json::member(*card.agentTask, "series"))) return true;
    return card.repeats() || card.dueAt.has_value();
}

QString LoopRunner::answeredOnOf(const Loop &card) {
    return json::scalarText(json::member(card.runMap(), "answered_on")).trimmed();
}

bool LoopRunner::answeredHere(const Loop &card, const QString &deviceId) {
    const QString id = deviceId.trimmed();
    // Without the empty check, a computer with no id would match a card that carries no
    // answered_on.
    return !id.isEmpty() && id == answeredOnOf(card);
}

// The open tabs are looked at last, and no earlier rule depends on them; _leftToBrowserTab relies
// on this to try the other rules before it fetches the list. Conversation ids on both sides go
// through conversationIdFor, so they are compared in one form.
bool LoopRunner::leaveToBrowserTab(const Loop &card, const QStringList &openChats, platform::Timestamp now,
                                   const QString &openHere, const QString &deviceId) {
    const QString conversation = ThreadDocuments::conversationIdFor(card.runConversationId().value_or(QString()));
    if (conversation.isEmpty()) return false;
    if (isScheduledWork(card) || answeredHere(card, deviceId)) return false;
    const QString here = openHere.trimmed();
    // A chat that is also open in this application keeps the card here, whatever the tabs show.
    if (!here.isEmpty() && ThreadDocuments::conversationIdFor(here) == conversation) return false;
    if (!within(lastChange(card), now, TabWindowUs)) return false;
    for (const QString &chat : openChats)
        if (ThreadDocuments::conversationIdFor(chat) == conversation) return true;
    return false;
}

bool LoopRunner::leaveToAnsweringDevice(const Loop &card, platform::Timestamp now, const QList<ZqDevice> &roster,
                                        const QString &deviceId) {
    const QString answeredOn = answeredOnOf(card);
    if (answeredOn.isEmpty() || answeredOn == deviceId.trimmed()) return false;
    const Json *at = json::member(card.runMap(), "answered_on_at");
    // A string is parsed as an ISO time and anything else goes to Loop::_ts. If that gives no
    // time, the run's last change stands in. With an answer at 12:00:00, the card is left at
    // 12:00:14 but no longer at 12:00:15.
    Loop::Time when = at && at->is_string() ? platform::text::parseIso(json::string(at)) : Loop::_ts(at);
    if (!when) when = card.runUpdatedAt();
    if (!within(when, now, AnswerWindowUs)) return false;
    // A browser answerer needs no roster entry, while any other must be found there as a desktop
    // that can coordinate activity.
    if (answeredOn.startsWith(QLatin1String("web:"))) return true;
    for (const ZqDevice &d : roster)
        if (d.answersTo(answeredOn) && d.form == QLatin1String("desktop") && d.canCoordinateActivity()) return true;
    return false;
}

bool LoopRunner::leaveToPickedDesktop(const Loop &card, platform::Timestamp now, const QList<ZqDevice> &roster,
                                      const QString &deviceId, const QString &machineId) {
    // A run that already names its executor device is not subject to the server's pick.
    if (!card.runExecutorDevice().isEmpty()) return false;
    if (!within(lastChange(card), now, TabWindowUs)) return false;
    if (answeredHere(card, deviceId)) return false;
    const bool editorWork = needsEditorWork(card);
    const QString answeredOn = answeredOnOf(card);
    // The answering device goes before the server's pick. If it is this machine, the card stays
    // here; if it is unsuitable or not in the roster, the search falls through to the pick below.
    if (!answeredOn.isEmpty()) {
        for (const ZqDevice &d : roster) {
            if (!d.answersTo(answeredOn)) continue;
            if (d.isThisMachine(deviceId, machineId)) return false;
            if (d.form != QLatin1String("desktop") || !d.canCoordinateActivity()) continue;
            if (!editorWork || d.opensEditors()) return true;
        }
    }
    const std::optional<ZqDevice> picked = pickedElsewhere(roster, deviceId, machineId);
    if (!picked) return false;
    // Editor work is left only to a computer that opens editors; otherwise both would pass the
    // card by.
    return !editorWork || picked->opensEditors();
}

std::optional<ZqDevice> LoopRunner::pickedElsewhere(const QList<ZqDevice> &roster, const QString &deviceId,
                                                    const QString &machineId) {
    // The first device marked best for "turn" settles the answer. If it is this machine, not a
    // desktop or unable to coordinate, the result is none and later entries are not tried.
    for (const ZqDevice &d : roster) {
        if (!d.bestFor.contains(QStringLiteral("turn"))) continue;
        if (d.isThisMachine(deviceId, machineId) || d.form != QLatin1String("desktop") || !d.canCoordinateActivity())
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// The card is a reference that is read again after the await, so the caller must keep it alive
// until the task ends.
QCoro::Task<bool> LoopRunner::_leftToBrowserTab(const Loop &card, platform::Timestamp now) {
    QString deviceId;
    // The device id matters only when the card names an answering device, so it is not asked for
    // otherwise. A failed lookup leaves it empty, which matches no answer.
    if (!answeredOnOf(card).isEmpty()) {
        try {
            deviceId = deviceIdentity ? deviceIdentity().first : QString();
        } catch (...) {
            deviceId.clear();
        }
    }
    const QString open = openConversationNow();
    // Passing the card's own conversation as the only open tab makes the tab test succeed, so the
    // check below tells whether all the other rules would leave the card.
    const QString own = card.runConversationId().value_or(QString());
    // Only a card that could be left to a tab is worth the list of open tabs.
    if (!leaveToBrowserTab(card, {own}, now, open, deviceId)) co_return false;
    QStringList chats;
    if (_browserChatsCache && now.micros() - _browserChatsCache->first.micros() < BrowserChatsReuse.count()) {
        chats = _browserChatsCache->second;
    } else if (browserChats) {
        try {
            QCoro::Task<QStringList> reading = browserChats();
            chats = co_await std::move(reading);
        } catch (...) {
            chats.clear();
        }
        // A failed reading is stored as an empty list too, so for the next 15 seconds the browser
        // is not asked again and cards are not left to tabs.
        _browserChatsCache = std::make_pair(now, chats);
    }
    // The open conversation is read afresh because the person may have opened this chat here while
    // the tab list was awaited.
    const bool leave = leaveToBrowserTab(card, chats, now, openConversationNow(), deviceId);
    if (leave) handoffLog(card.id + QStringLiteral(": its chat is open in a browser tab; leaving it to that tab for now"));
    co_return leave;
}

// A hook that throws counts as no reason to leave the card. With no roster hook, a card answered
// from a "web:" device can still be left, since that rule needs no roster.
bool LoopRunner::_leftToAnsweringDevice(const Loop &card, platform::Timestamp now) {
    try {
        const bool leave = leaveToAnsweringDevice(card, now, deviceRoster ? deviceRoster() : QList<ZqDevice>(),
                                                  deviceIdentity ? deviceIdentity().first : QString());
        if (leave) handoffLog(card.id + QStringLiteral(": answered on another device; leaving it to that one for now"));
        return leave;
    } catch (...) {
        return false;
    }
}

// With an empty roster no other computer can be found, so the answer is false, as it is when a
// hook throws.
bool LoopRunner::_leftToPickedDesktop(const Loop &card, platform::Timestamp now) {
    try {
        const auto identity = deviceIdentity ? deviceIdentity() : std::pair<QString, QString>();
        const bool leave = leaveToPickedDesktop(card, now, deviceRoster ? deviceRoster() : QList<ZqDevice>(),
                                                identity.first, identity.second);
        if (leave) handoffLog(card.id + QStringLiteral(": the server picked another computer for it; leaving it there for now"));
        return leave;
    } catch (...) {
        return false;
    }
}

} // namespace qh
