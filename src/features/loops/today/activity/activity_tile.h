#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "features/loops/board/run_status_view.h"
#include "platform/time/timestamp.h"

namespace qh {

class AssigneeDirectory;

class Loop;

// Which of a tile's two time texts (clock and day) is its main line.
enum class TileTimeBlock { full, timeOnly, dayFirst };

// The trailing time of a tile; an empty main line still takes the place of "Anytime".
struct TileTime {
    QString main;
    QString sub;
    bool late = false;
    bool operator==(const TileTime &) const = default;
};

// How one card's tile reads at a moment: which state it is in, the mark and the parts of its
// status line, and what stands at its trailing edge.
struct TilePresentation {
    QString state;     // "working", "finished", "paused", "needsComputer", "planned"
    QString mark;      // "dot", "dotRetry", "check", "declined", "repeat", or empty
    QStringList parts; // the meta line, joined by " · " when there is room
    QString stepText;  // the part given up first when the line is short of room
    QString trailing;  // "chevron", "pause", "computer", "time", "anytime", or empty
    std::optional<TileTime> time;
    QString title;  // the card's title as its run reads it
    QString status; // the run's status line, empty without a run
    bool operator==(const TilePresentation &) const = default;
};

class ActivityTile {
public:
    ActivityTile() = delete;

    static TilePresentation of(const Loop &card, platform::Timestamp now, TileTimeBlock block,
                               const QList<RunDevice> &online = {});
    // The same with the run's status already read (none for a card without a shown run).
    static TilePresentation of(const Loop &card, platform::Timestamp now, TileTimeBlock block,
                               const QList<RunDevice> &online, const std::optional<RunStatusView> &view);
    // The run status a tile shows: none without a run, or once the card is archived.
    static std::optional<RunStatusView> runViewOf(const Loop &card, platform::Timestamp now,
                                                  const QList<RunDevice> &online);
    // The first moment after `now` at which the clock alone can change the card's tile (its
    // run's words, waiting count, due lateness and primary action), within now's local day;
    // none when only a new day can.
    static std::optional<platform::Timestamp> nextChange(const Loop &card, platform::Timestamp now);
    // The trailing time block, or none without a due time (or for a card whose due chip does
    // not show).
    static std::optional<TileTime> timeBlock(const Loop &card, platform::Timestamp now, TileTimeBlock block);
    // "Every day", "Weekdays", "Every week", "Every month"; empty for anything else.
    static QString repeatLabel(const QString &freq);
    // The parts a meta line shows when fits tells whether a text fits its one line: blanks go,
    // then the step text, then the last parts one by one; one part always stays.
    static QStringList fitting(const QStringList &parts, const QString &stepText,
                               const std::function<bool(const QString &)> &fits);
    // "timeOnly" / "dayFirst" / anything else reads as full.
    static TileTimeBlock blockNamed(const QString &name);
};

struct AgentRunInfo;

// A live agent run of a chat, drawn in Working now beside the cards.
class ActivityLiveRow {
public:
    ActivityLiveRow() = delete;
    // "Working · Searching the web · on Studio Mac", "Stopping… · on Studio Mac", or while the
    // run waits on the person its step (else "Waiting for your OK") first.
    static QString statusLine(const AgentRunInfo &run);
    // The trimmed chat title, "A chat" when blank.
    static QString titleOf(const QString &title);
};

// The short pieces of a card's context for its tile: plan line, series or content title,
// season and episode.
class ActivityContextInfo {
public:
    ActivityContextInfo() = delete;
    static QStringList metaParts(const Loop &card);
    // "From: ", "Assigned to: " and "For avatar: " tags, names from the directory when there is
    // one (else only "Me" and avatars whose entries carry names).
    static QStringList tagsOf(const Loop &card, const AssigneeDirectory *directory);
};

} // namespace qh
