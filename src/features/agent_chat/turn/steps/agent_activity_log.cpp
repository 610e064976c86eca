/*
 * Turns a turn's raw events into activity items and words them for the log. buildItems converts
 * thinking steps and tool calls, keeps one item per key and drops steps that merely retell a tool
 * call. The items then feed the header texts: liveText while the turn runs and closedText once it
 * is over. asTool reduces an item to the form that StepWording phrases, which is where status,
 * turn state and unfinished results are combined into one word.
 */
#include "features/agent_chat/turn/steps/agent_activity_log.h"

#include <QHash>
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/device/dispatcher/device_tool_names.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/loop/step_words.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

const QString kAlNoLuck = QStringLiteral("This step didn't work.");

// Brings tool names and labels to one form for comparison: Web_Search becomes web search.
QString alSpoken(const QString &s) {
    return QString(s).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower().trimmed();
}

ActivityItem alFromStep(const ThinkingStepEvent &e) {
    const ThinkingStep &s = e.step;
    ActivityItem it;
    // Steps without an id are keyed by their number, so step 3 becomes step_3.
    it.key = s.stepId ? *s.stepId : QStringLiteral("step_") + QString::number(s.step);
    it.label = AgentActivityLog::readableStepLabel(s.summary, s.tool);
    it.detail = s.details;
    it.status = AgentActivityLog::parseStatus(s.status);
    it.isReasoning = s.tool == QLatin1String("reasoning");
    if (s.timestamp) it.timestamp = platform::text::parseIso(*s.timestamp);
    it.image = s.image;
    it.isDelegate = s.tool == QLatin1String("delegate");
    it.stepTool = it.isReasoning ? QString() : s.tool;
    // A step needs an end later than its start to get a duration, whereas a call with equal times
    // gets 0.
    if (s.startedAt && s.completedAt && *s.completedAt > *s.startedAt) it.durationMs = *s.completedAt - *s.startedAt;
    // Reasoning text stays in detail alone, so it is not treated as a tool's result.
    if (!it.isReasoning) it.result = s.details;
    it.rawStatus = s.status;
    it.startedAt = s.startedAt;
    it.completedAt = s.completedAt;
    return it;
}

ActivityItem alFromCall(const ToolCallEvent &e) {
    ActivityItem it;
    const QString exec = e.executionId.value_or(QString());
    // makingKeys builds the same key, and the two must stay alike or a call still being made would
    // not be recognised. Without an execution id the tool's name stands in.
    it.key = QStringLiteral("tool_") + (exec.isEmpty() ? e.toolName : exec);
    it.label = AgentActivityLog::callWords(e.toolName, e.arguments);
    const QString err = e.error.value_or(QString());
    // An error takes precedence over the result preview, and both are reduced to readable text.
    it.detail = AgentActivityLog::plainDetail(err.isEmpty() ? e.resultPreview.value_or(QString()) : err);
    it.status = AgentActivityLog::parseStatus(e.status);
    it.image = e.image;
    it.toolName = e.toolName;
    it.isTool = true;
    it.hasError = !err.isEmpty();
    it.args = e.arguments;
    if (e.startedAt && e.completedAt && *e.completedAt >= *e.startedAt) it.durationMs = *e.completedAt - *e.startedAt;
    it.result = e.resultPreview;
    it.error = e.error;
    it.rawStatus = e.status;
    it.startedAt = e.startedAt;
    it.completedAt = e.completedAt;
    return it;
}

} // namespace

bool ActivityItem::isCost() const {
    return toolName == QLatin1String("usage") || stepTool == QLatin1String("usage");
}

ActivityTool ActivityItem::asTool(bool turnOver, bool making) const {
    ActivityTool t;
    t.name = toolName.isEmpty() ? stepTool : toolName;
    switch (status) {
    // A step still marked running counts as done once the turn is over, unless its result is still
    // being made.
    case ActivityStatus::running: t.status = !turnOver || making ? "pending" : "done"; break;
    case ActivityStatus::completed: t.status = making ? "pending" : "done"; break;
    case ActivityStatus::failed: t.status = "error"; break;
    case ActivityStatus::orphaned:
        // Both words share the orphaned status, so the raw status is what tells a skipped step
        // from a stopped one.
        t.status = rawStatus.toLower() == QLatin1String("skipped") ? "skipped" : "stopped";
        break;
    }
    t.args = args;
    t.result = result;
    t.wording = label;
    return t;
}

ActivityStatus AgentActivityLog::parseStatus(const QString &status) {
    const QString s = status.toLower();
    if (s == QLatin1String("completed")) return ActivityStatus::completed;
    if (s == QLatin1String("failed")) return ActivityStatus::failed;
    if (s == QLatin1String("orphaned") || s == QLatin1String("stopped") || s == QLatin1String("skipped"))
        return ActivityStatus::orphaned;
    // Unknown and empty words count as running.
    return ActivityStatus::running;
}

QString AgentActivityLog::readableStepLabel(const QString &summary, const QString &tool) {
    const QString t = tool.trimmed();
    if (t.isEmpty() || t == QLatin1String("reasoning")) return summary;
    const QString s = summary.trimmed();
    // A summary that only repeats the tool's name is replaced by the tool's wording. For the tool
    // web_search, both web_search and Using web_search are replaced, while Looking up prices is
    // kept.
    if (!s.isEmpty() && s != QStringLiteral("Using ") + t && s != t) return summary;
    return toolWords(t);
}

QString AgentActivityLog::callWords(const QString &toolName, const std::optional<Json> &args) {
    const Json a = args && args->is_object() ? *args : Json::object();
    if (toolName == device_tool::kLocalFiles) {
        static const QHash<QString, QString> actions{
            {"read", "Reading"},   {"list", "Listing"}, {"search", "Searching"}, {"info", "Checking"},
            {"write", "Writing"},  {"edit", "Editing"}, {"append", "Writing"},   {"delete", "Deleting"},
            {"move", "Moving"},    {"copy", "Copying"}, {"mkdir", "Creating a folder"},
        };
        // An action that is not in the table falls back to the tool's general wording.
        const QString action = json::string(a, "action").trimmed().toLower();
        const auto it = actions.constFind(action);
        return it != actions.constEnd() ? *it : toolWords(toolName);
    }
    if (toolName == device_tool::kMcpCall) {
        // Underscores in the app's name become spaces, so my_notes gives Using my notes.
        const QString app = json::string(a, "app").trimmed().replace(QLatin1Char('_'), QLatin1Char(' '));
        return app.isEmpty() ? QStringLiteral("Using an app") : QStringLiteral("Using ") + app;
    }
    return toolWords(toolName);
}

QList<ActivityItem> AgentActivityLog::buildItems(const QList<AnswerEngineEventPtr> &events) {
    QHash<QString, ActivityItem> byKey;
    QStringList order;
    // A later event with the same key replaces the whole item but keeps its first position, so a
    // call that goes from running to completed does not move down the log.
    const auto put = [&](ActivityItem item) {
        if (!byKey.contains(item.key)) order << item.key;
        byKey.insert(item.key, std::move(item));
    };
    for (const AnswerEngineEventPtr &e : events) {
        if (!e) continue;
        if (const auto *step = e->as<ThinkingStepEvent>()) {
            const QString tool = step->step.tool;
            if (tool == QLatin1String("llm") || tool == QLatin1String("context") || tool == QLatin1String("summary")) continue;
            put(alFromStep(*step));
        } else if (const auto *call = e->as<ToolCallEvent>()) {
            put(alFromCall(*call));
        }
    }
    QList<ActivityItem> items;
    for (const QString &k : std::as_const(order)) items << byKey.value(k);
    return dropStepsNarratingTools(items);
}

// Drops a step when its label contains the spoken name of a called tool, or when its own tool was
// called. With a web_search call present, a step labelled Running web_search now goes. Tool calls
// and reasoning are kept.
QList<ActivityItem> AgentActivityLog::dropStepsNarratingTools(const QList<ActivityItem> &items) {
    QSet<QString> names;
    QStringList spoken;
    for (const ActivityItem &it : items) {
        if (!it.isTool || it.toolName.isEmpty()) continue;
        names.insert(it.toolName);
        const QString s = alSpoken(it.toolName);
        // An empty name must stay out, because every label contains the empty string and all plain
        // steps would be dropped.
        if (!s.isEmpty()) spoken << s;
    }
    if (names.isEmpty()) return items;
    QList<ActivityItem> out;
    for (const ActivityItem &it : items) {
        if (!it.isTool && !it.isReasoning) {
            const QString label = alSpoken(it.label);
            const bool narrates = std::any_of(spoken.begin(), spoken.end(), [&](const QString &s) { return label.contains(s); });
            if (narrates || (!it.stepTool.isEmpty() && names.contains(it.stepTool))) continue;
        }
        out << it;
    }
    return out;
}

// Reduces a printed result object to one sentence; other text is returned unchanged. A success
// gives an empty string, and {'success': False, 'error': 'Page not found'} gives Page not found.
QString AgentActivityLog::plainDetail(const QString &text) {
    static const EcmaRegex success(QStringLiteral("['\"]success['\"]\\s*:\\s*(True|true)"));
    // Accepts single or double quotes around the value and allows escaped characters inside it.
    // Group 1 holds the single-quoted form, group 2 the double-quoted one.
    static const EcmaRegex reprError(QStringLiteral(
        "['\"](?:error|message)['\"]\\s*:\\s*(?:'((?:[^'\\\\]|\\\\.)*)'|\"((?:[^\"\\\\]|\\\\.)*)\")"));
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('{'))) return text;
    if (!t.contains(QLatin1String("'success'")) && !t.contains(QLatin1String("\"success\""))
        && !t.contains(QLatin1String("_retry_exhausted")))
        return text;
    if (success.hasMatch(t)) return {};
    for (const auto &m : reprError.globalMatch(t)) {
        const QString v = (m.hasCaptured(1) ? m.captured(1) : m.captured(2)).trimmed();
        // A value without a space is taken for a code rather than a sentence, so the search goes
        // on: an error of E_TIMEOUT is passed over for a message such as Took too long.
        if (v.contains(QLatin1Char(' '))) return v;
    }
    return kAlNoLuck;
}

QString AgentActivityLog::failureLine(const std::optional<QString> &error) {
    QString t = plainDetail(error.value_or(QString()).trimmed()).trimmed();
    // The general sentence is returned as it is, since putting the prefix before it would say the
    // same thing twice.
    if (t.isEmpty() || t == kAlNoLuck) return kAlNoLuck;
    if (!t.endsWith(QLatin1Char('.'))) t += QLatin1Char('.');
    return QStringLiteral("This did not work: ") + t;
}

QString AgentActivityLog::stoppedStepWord() {
    const QString w = Contract::status(QStringLiteral("stopped")).label.trimmed().toLower();
    return w.isEmpty() ? QStringLiteral("stopped") : w;
}

// Leaves out reasoning, costs and items without a tool name. Steps are read as if the turn were
// over, so a running one counts as done.
QList<ActivityTool> AgentActivityLog::counted(const QList<ActivityItem> &items) {
    QList<ActivityTool> out;
    for (const ActivityItem &it : items) {
        if (it.isReasoning || it.isCost() || (it.toolName.isEmpty() && it.stepTool.isEmpty())) continue;
        out << it.asTool(true);
    }
    return out;
}

QString AgentActivityLog::presentLine(const ActivityItem &item) {
    ActivityTool t = item.asTool(false);
    // Pending is forced so that even a finished step is worded as if still under way.
    t.status = QStringLiteral("pending");
    return StepWording::stepLine(t, item.label);
}

QString AgentActivityLog::liveText(const QList<ActivityItem> &items) {
    // The newest item that is not a cost decides the text.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->isCost()) continue;
        return it->isReasoning ? QStringLiteral("Thinking\u2026") : presentLine(*it);
    }
    return QStringLiteral("Thinking\u2026");
}

QString AgentActivityLog::closedText(const QList<ActivityItem> &items, std::optional<qint64> turnStartedAt,
                                     bool showWorkedTime, const QSet<QString> &makingKeys) {
    // A call whose result is still being made takes over the header of a closed turn, the newest
    // such call first.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        if (it->isTool && makingKeys.contains(it->key)) return presentLine(*it);
    QList<StampedBlock> blocks;
    for (const ActivityItem &it : items) {
        if (it.isCost()) continue;
        StampedBlock b;
        if (it.startedAt) b.startedAt = double(*it.startedAt);
        if (it.completedAt) b.completedAt = double(*it.completedAt);
        // The turn's start goes on the first block alone. Costs are skipped above, so that is the
        // first real item.
        if (blocks.isEmpty() && turnStartedAt) b.turnStartedAt = double(*turnStartedAt);
        blocks << b;
    }
    const std::optional<double> worked = showWorkedTime ? StepWording::workedWallMs(blocks, blocks.size()) : std::nullopt;
    const QList<ActivityTool> tools = counted(items);
    if (!tools.isEmpty()) return StepWording::workSummaryText(tools, worked);
    const bool reasoning = std::any_of(items.begin(), items.end(), [](const ActivityItem &i) { return i.isReasoning; });
    return reasoning ? thoughtLabel(items) : QString();
}

// Uses the longest single duration, not the sum. 400 ms is raised to 1s, and 125000 ms gives 2m
// 05s. Exactly one hour is held at 59m 59s, and anything longer gets the text without a time.
QString AgentActivityLog::thoughtLabel(const QList<ActivityItem> &items) {
    std::optional<qint64> longest;
    for (const ActivityItem &it : items)
        if (it.durationMs && (!longest || *it.durationMs > *longest)) longest = it.durationMs;
    if (!longest || *longest > 3'600'000 || *longest < 0) return QStringLiteral("Thought process");
    const qint64 s = std::clamp<qint64>(*longest / 1000, 1, 3599);
    if (s < 60) return QStringLiteral("Thought for %1s").arg(s);
    return QStringLiteral("Thought for %1m %2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Works on a copy and leaves reasoning as it is. The raw status is set along with the status
// because asTool reads it.
QList<ActivityItem> AgentActivityLog::stoppedWithTurn(const QList<ActivityItem> &items) {
    QList<ActivityItem> out = items;
    for (ActivityItem &it : out) {
        if (it.status != ActivityStatus::running || it.isReasoning) continue;
        it.status = ActivityStatus::orphaned;
        it.rawStatus = QStringLiteral("stopped");
    }
    return out;
}

QSet<QString> AgentActivityLog::makingKeys(const QList<std::shared_ptr<const ToolCallEvent>> &calls) {
    QSet<QString> keys;
    for (const auto &c : calls) {
        if (!c) continue;
        const QString exec = c->executionId.value_or(QString());
        keys.insert(QStringLiteral("tool_") + (exec.isEmpty() ? c->toolName : exec));
    }
    return keys;
}

} // namespace qh
