#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/delegation/task_item.h"

namespace qh {

// The agent's plan for a job of several steps: a tree of items, a focus and a summary. The
// model sends the whole tree with manage_tasks and it is merged into the stored one by id,
// failing that by title. One per loop; lives as long as the conversation.
class TodoTree {
public:
    std::vector<TaskItem> items;
    std::optional<QString> focusId;
    QString summary;
    int mintCounter = 0;  // the last number used for a minted id ("t" + number)

    // The manage_tasks merge: gives the tool's result map. An unreadable or empty tree is
    // answered with an error and changes nothing.
    Json replace(const Json &tasks, const std::optional<QString> &focusId = std::nullopt,
                 const std::optional<QString> &summary = std::nullopt);
    // The list of the top-level items' JSON; reads back through replace into the same tree.
    Json toJson() const;

    // Ties the item to a job, marks it in progress (unless done) and focuses it.
    void linkJob(const QString &itemId, const QString &jobId);
    // The first leaf without a job ref in progress, else the first to do; null when none.
    const TaskItem *stepForHandoff() const;
    // The item named by focusId anywhere, else the first open leaf; null when none.
    const TaskItem *resolveFocus() const;
    // The first item with the id in pre-order, under list (the top level by default).
    const TaskItem *find(const QString &id) const;
    TaskItem *find(const QString &id);
    // Every item under list in pre-order.
    static std::vector<const TaskItem *> all(const std::vector<TaskItem> &list);

    // The plan block shown to the model before each call; absent for an empty tree.
    std::optional<QString> promptBlock() const;
    // The ids on the path from a top-level item down to the item, both ends included.
    QStringList spine(const TaskItem *focus) const;

    // The model's own open items (at most 12 titles, each at most 80 characters).
    QStringList ownOpenItems() const;
    static QString ownListReminder(const QStringList &titles);
    // True when the reply's last paragraph asks the person something.
    static bool replyAsksPerson(const QString &reply);
    // Drops the model's own open items after a cut-short turn; gives their titles.
    QStringList setAsideOwnOpen();

    QStringList linkedJobIds() const;
    // Updates job-linked items from the jobs' documents (job id → document fields).
    void applyJobStates(const QHash<QString, Json> &jobs);

    void reset();

    // Reads the documents of linked jobs (job id → fields; missing documents are left out).
    // Replaceable; the default reads users/{uid}/agent_jobs of the signed-in person.
    using LinkedJobsReader = std::function<QCoro::Task<QHash<QString, Json>>(QStringList jobIds)>;
    static LinkedJobsReader &readLinkedJobs();

private:
    QString mint();
    void walk(const std::vector<TaskItem> &list, int depth, const TaskItem *focus, const QStringList &spine,
              QStringList &lines) const;
};

} // namespace qh
