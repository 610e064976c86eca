#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "services/requests/request_model.h"
#include "platform/time/timestamp.h"
#include "services/device/channel/zq_device.h"

namespace qh {

class Loop;
class ClockChange;

// The colour family of a status line.
enum class RunTone { user, failed, working, idle };

// The look of a status icon.
enum class RunIcon { dot, error, refresh, tree, sync, check, pause, doneCheck, stop, clock, monitor };

// A computer of the person's roster that can coordinate activity.
struct RunDevice {
    QString id;
    QString name;
    bool operator==(const RunDevice &) const = default;
};

// What a card's run shows: its status line, colour, icon, detail and steps.
struct RunStatusView {
    QString key;
    QString text;
    RunTone tone = RunTone::idle;
    RunIcon icon = RunIcon::clock;
    bool spinning = false;
    std::optional<double> progress;
    QString detail;
    int step = 0;
    int stepCount = 0;
    std::optional<RequestKind> kind;
    std::optional<QString> action;

    static RunStatusView of(const Loop &card, std::optional<platform::Timestamp> now = std::nullopt,
                            const QList<RunDevice> &online = {});
    RunStatusView withDetail(const QString &newDetail) const;
    // The first moment after `now` at which the clock alone can make `of` read differently,
    // and with it the card's run readings it rests on (stale, stalled, quiet, retry ahead, an
    // overdue queue): none when only a change of the card can. Day and year words change at
    // local midnight, which callers watch themselves.
    static std::optional<platform::Timestamp> nextChange(const Loop &card, platform::Timestamp now);
    // When whether the run reads "needs_computer" may next change: a queued run's three minutes,
    // its retry. Only the clock is read; the computers online are given.
    static std::optional<platform::Timestamp> needsComputerChange(const Loop &card, platform::Timestamp now);
    static void addChanges(const Loop &card, ClockChange &change);

    // What a queued run waits for, in one sentence.
    static QString waitingFor(const Loop &card);
    // The devices of a roster that coordinate activity, in roster order.
    static QList<RunDevice> onlineDevices(const QList<ZqDevice> &roster);
    // The computer that should pick the run up, if any is online.
    static std::optional<RunDevice> pickupDevice(const Loop &card, const QList<RunDevice> &online);
    // An editor, not this computer, is doing the run's work.
    static bool editorAtWork(const Loop &card);
    static QString waitingEditor(const Loop &card);
    // The run's detail in plain words.
    static QString plainDetail(const QString &text);
    // "Board agent", "Image agent", "Music agent", "Video agent" or empty.
    static QString editorAgentName(const QString &agentId);
};

} // namespace qh
