/*
 * Turns activity items into the plain maps and lists that the log's view draws. viewData sets cost
 * lines apart from the rows, takes the header from AgentActivityLog, and gives each step its
 * wording, state flags and a detail panel built by alvDetail. Screenshots pass through shotSource,
 * and one that cannot be resolved is left out. No state is kept between calls, so the result
 * depends on the arguments and on the files that screenshots point to.
 */
#include "features/agent_chat/turn/steps/activity_log_view.h"

#include <QUrl>
#include "features/agent_chat/turn/steps/agent_diff_view.h"
#include "features/agent_chat/turn/media/media_urls.h"
#include "features/agent_chat/turn/steps/step_wording.h"

namespace qh {

namespace {

// An empty map stands for no screenshot; alvDetail tests for that before it adds the key.
QVariantMap alvShot(const QString &image, const QString &caption) {
    const QVariant source = ActivityLogView::shotSource(image);
    if (source.isNull()) return {};
    return {{"source", source}, {"caption", caption}};
}

QVariantMap alvDetail(const ActivityItem &item, const ActivityTool &tool) {
    // For a failed item the reason comes first, ahead of the step's ordinary lines. Items made
    // from thinking steps carry no error text, so they get the general sentence.
    QVariantList lines;
    if (tool.status == QLatin1String("error"))
        lines << QVariantMap{{"text", AgentActivityLog::failureLine(item.error)}, {"failure", true}};
    const StepDetail d = StepWording::stepDetail(tool);
    for (const QString &l : d.lines) lines << QVariantMap{{"text", l}, {"failure", false}};
    QVariantList links;
    for (const StepLink &l : d.links) links << QVariantMap{{"label", l.label}, {"url", l.url}};
    QVariantMap detail{{"lines", lines}, {"links", links}};
    // The key is present only when the result looks like a diff, and its path may be null when
    // none can be read from the text.
    if (item.result && AgentDiffView::looksLikeDiff(*item.result)) {
        const auto path = AgentDiffView::pathFrom(*item.result);
        detail.insert("diff", QVariantMap{{"lines", AgentDiffView::toVariant(AgentDiffView::parse(*item.result))},
                                          {"path", path ? QVariant(*path) : QVariant()},
                                          {"maxLines", 32}});
    }
    if (item.image && !item.image->isEmpty()) {
        const QVariantMap shot = alvShot(*item.image, StepWording::stepLine(tool, item.label));
        if (!shot.isEmpty()) detail.insert("shot", shot);
    }
    return detail;
}

} // namespace

// Anything that starts with http is returned unchanged. Other values are taken as file paths, and
// a null result makes alvShot drop the screenshot.
QVariant ActivityLogView::shotSource(const QString &source) {
    if (source.startsWith(QLatin1String("http"))) return source;
    const auto file = MediaUrls::productFile(source);
    if (!file) return {};
    return QUrl::fromLocalFile(*file).toString();
}

QVariantMap ActivityLogView::viewData(QList<ActivityItem> items, bool live, std::optional<qint64> turnStartedAt,
                                      bool showWorkedTime, bool stopped, const QSet<QString> &makingKeys) {
    if (items.isEmpty()) return {{"empty", true}};
    // Steps still running when the turn was stopped are marked as stopped before anything is
    // derived from them, so the header and rows agree.
    if (stopped && !live) items = AgentActivityLog::stoppedWithTurn(items);

    QList<ActivityItem> shown;
    QVariantList costLines;
    bool anyFailed = false;
    for (const ActivityItem &it : items) {
        if (it.isCost()) {
            costLines << it.label;
            continue;
        }
        shown << it;
        anyFailed = anyFailed || it.status == ActivityStatus::failed;
    }
    const QString header = live ? AgentActivityLog::liveText(items)
                                : AgentActivityLog::closedText(items, turnStartedAt, showWorkedTime, makingKeys);
    // A log holding nothing but cost lines gets no header, although liveText would still answer
    // with its thinking text.
    const bool showHeader = !shown.isEmpty() && !header.isEmpty();

    // The index counts cost items too, as the row loop below does. With items 1 and 4 running,
    // only item 4 can be marked active.
    qsizetype lastRunning = -1;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].status == ActivityStatus::running) lastRunning = i;

    QVariantList rows;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ActivityItem &it = items[i];
        if (it.isCost()) continue;
        if (it.isReasoning) {
            rows << QVariantMap{{"kind", "reasoning"}, {"key", it.key}, {"text", it.detail.value_or(QString())},
                                {"blank", it.detail.value_or(QString()).trimmed().isEmpty()}};
            continue;
        }
        const bool making = makingKeys.contains(it.key);
        // An item whose key is in makingKeys stays pending even after its call has completed or
        // the turn is over.
        const ActivityTool tool = it.asTool(!live, making);
        QString suffix;
        if (tool.status == QLatin1String("skipped")) suffix = QStringLiteral("  skipped \u00B7 new message");
        else if (tool.status == QLatin1String("stopped")) suffix = QStringLiteral("  ") + AgentActivityLog::stoppedStepWord();
        rows << QVariantMap{
            {"kind", "step"},
            {"key", it.key},
            {"line", StepWording::stepLine(tool, it.label)},
            {"suffix", suffix},
            {"word", tool.status},
            {"pending", tool.status == QLatin1String("pending")},
            {"failed", tool.status == QLatin1String("error")},
            {"active", live && it.status == ActivityStatus::running && i == lastRunning},
            {"making", making},
            {"delegate", it.isDelegate},
            {"detail", alvDetail(it, tool)},
        };
    }

    // A browser run has a Stop of its own on the log: it ends the run (the step answers as
    // stopped) while the turn goes on.
    bool browsing = false;
    // Calls name their tool in toolName and thinking steps in stepTool, so both are compared.
    if (live)
        for (const ActivityItem &it : items)
            if (it.status == ActivityStatus::running && !it.isReasoning &&
                (it.toolName == QLatin1String("browse") || it.stepTool == QLatin1String("browse")))
                browsing = true;

    QVariantMap latestShot;
    if (live) {
        // The search runs from the newest item back and stops at the first one with an image, even
        // if that image cannot be resolved.
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            if (it->image && !it->image->isEmpty()) {
                latestShot = alvShot(*it->image, it->label);
                break;
            }
        }
    }
    return {{"empty", false},       {"live", live},           {"showHeader", showHeader}, {"headerText", header},
            {"headerFailed", !live && anyFailed}, {"rows", rows}, {"costLines", costLines}, {"latestShot", latestShot},
            {"browsing", browsing}};
}

} // namespace qh
