#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include "platform/json.h"

namespace qh {

// One step of the activity log as its wording sees it.
struct ActivityTool {
    QString name;                    // the tool's name, or the tool a thinking step names
    QString status;                  // "pending", "done", "error", "stopped", "skipped"
    std::optional<Json> args;
    std::optional<QString> result;   // the raw result text, often JSON
    std::optional<QString> wording;  // present-tense label, "Reading · notes.txt"
};

enum class StepKind { webSearch, webPage, file, other };

// The order here is the order of the clauses in a summary.
enum class ActivityVerb { page, read, searched, generated, music, edited, published, skill, used };

struct ActivitySummary {
    QString text;
    int failed = 0;  // steps that ran and ended in "error"
    int total = 0;   // steps that ran
};

struct StampedBlock {
    std::optional<double> startedAt;      // ms since the epoch
    std::optional<double> completedAt;
    std::optional<double> turnStartedAt;  // set on the first block only
};

struct StepLink {
    QString label;
    QString url;
    bool operator==(const StepLink &) const = default;
};

struct StepDetail {
    QStringList lines;
    QList<StepLink> links;
};

// Puts the agent's work into words: step lines in the present or past tense, the summary of a
// finished turn, the worked-time clock and a step's detail panel. Tool arguments and results
// come loosely typed from many tools, so every odd input gives an empty or default wording.
class StepWording {
public:
    static StepKind stepKind(const QString &toolName);
    static ActivityVerb classifyTool(const QString &toolName);
    // The display subject (at most 80 characters) and its raw identity.
    static std::pair<QString, QString> stepSubject(const ActivityTool &tool, const QString &wording = {});
    static QString stepLine(const ActivityTool &tool, const QString &wording = {});
    static QString pastTense(const QString &wording);
    static ActivitySummary summariseActivity(const QList<ActivityTool> &tools);
    static QString workSummaryText(const QList<ActivityTool> &tools, std::optional<double> workedMs);
    static QString workClock(double ms);
    static std::optional<double> workedWallMs(const QList<StampedBlock> &blocks, qsizetype count);
    static bool didNotRun(const ActivityTool &tool);
    static StepDetail stepDetail(const ActivityTool &tool);
    static QString attachmentFileName(const QString &text);
    static QString withoutUploadPrefix(const QString &name);

    // Shared with the activity log and the detail panel.
    static QString clip(const QString &text, qsizetype n);
    static QString num(double value);
    static QString hostOf(const QString &url);
    static Json resultOf(const std::optional<QString> &raw);
    static QString fileNameOf(const QString &text);
    static std::pair<QString, QString> splitWording(const QString &wording);
};

} // namespace qh
