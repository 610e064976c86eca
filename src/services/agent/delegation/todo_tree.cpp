/*
 * Keeps the plan tree, merges each list the model sends into it, and renders it back as prompt
 * text. In replace, Reader turns JSON into Sent nodes, Merger joins them with the stored items,
 * and the result is then normalised and counted. promptBlock resolves the focus, finds the path to
 * it and lets walk print the tree around that path. For linked jobs, the ids from linkedJobIds go
 * to the reader behind readLinkedJobs, and the documents it gives go to applyJobStates. Item
 * pointers handed out here point into items, so they hold only until the tree is next changed.
 */
#include "services/agent/delegation/todo_tree.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include <QSet>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

constexpr int kMaxDepth = 9;
constexpr int kMaxItems = 300;
constexpr qsizetype kTitleLimit = 140;
constexpr qsizetype kSummaryLimit = 1200;
// Also the widest window walk shows around an anchor: 6 before, the anchor itself and 6 after make
// 13. Change it together with kAroundAnchor.
constexpr int kShownWhole = 13;
constexpr int kAroundAnchor = 6;
constexpr int kOwnOpenShown = 12;
constexpr qsizetype kOwnTitleLimit = 80;
// A dropped item whose note is exactly this text is not kept by Merger::finished when the next
// list omits it, unlike one dropped with a reason of its own.
const QString kLeftOut = QStringLiteral("Left out of the updated plan");

// Lower case, every run of characters other than a-z and 0-9 one space, trimmed.
QString titleKey(const QString &title) {
    // For example "Fix: the Login!" becomes "fix the login". A title without any a-z or 0-9 gives
    // an empty key, which match treats as no key at all.
    static const EcmaRegex other(QStringLiteral("[^a-z0-9]+"), EcmaRegex::Global);
    return other.replace(title.toLower(), QStringLiteral(" ")).trimmed();
}

// Visits a parent before its children, so "first" in the callers means topmost in reading order.
// List deduces to a const or a mutable vector, which lets one walk serve both lookups and passes
// that edit items.
template <typename List, typename F>
void preOrder(List &list, F &&f) {
    for (auto &item : list) {
        f(item);
        preOrder(item.children, f);
    }
}

// The model's own leaves: no job ref and an id the loop did not make.
bool ownLeaf(const TaskItem &item) {
    return !item.isGroup() && !(item.ref && item.ref->isJob()) && !item.id.startsWith(QLatin1String("auto-")) &&
           !item.id.startsWith(QLatin1String("job-"));
}

// Blocked and waiting items are not open in this sense, so the reminder and setAsideOwnOpen pass
// over them, although resolveFocus may still choose them.
bool open(const TaskItem &item) { return item.status == TaskStatus::todo || item.status == TaskStatus::inProgress; }

// A sent item before merging, with whether its id was minted (a minted id never matches).
struct Sent {
    TaskItem item;
    bool minted = false;
    // Nested nodes are held here while item.children stays empty; Merger fills the latter when it
    // builds the final item.
    std::vector<Sent> children;
};

// State of a single merge. allStored points at the items of the old tree on all levels, so that
// tree must stay alive and unchanged until the merge ends; used holds the ids already claimed, so
// two sent items cannot match the same stored id.
struct Merger {
    std::vector<const TaskItem *> allStored;
    QSet<QString> used;

    // Tries the id first, then the normalised title, and takes the first unclaimed hit in
    // pre-order. The search is not limited to the level being merged, so an item can be recognised
    // under a different parent. A sent id that is not stored also falls through to the title.
    const TaskItem *match(const Sent &sent) const {
        if (!sent.minted) {
            for (const TaskItem *s : allStored)
                if (s->id == sent.item.id && !used.contains(s->id)) return s;
        }
        const QString key = titleKey(sent.item.title);
        // Without this, two titles that both reduce to an empty key would count as the same item.
        if (key.isEmpty()) return nullptr;
        for (const TaskItem *s : allStored)
            if (!used.contains(s->id) && titleKey(s->title) == key) return s;
        return nullptr;
    }

    // Decides whether a stored item missing from the sent list is carried over. Done items are,
    // dropped ones only with a note that gives a real reason, and groups when they are complete;
    // other items vanish from the plan.
    static bool finished(const TaskItem &s) {
        if (s.status == TaskStatus::done) return true;
        if (s.status == TaskStatus::dropped) return !s.note.isEmpty() && s.note != kLeftOut;
        return s.isGroup() && s.complete();
    }

    // Builds one level: sent items in the order sent, then the finished stored items that were
    // omitted, put back near their old neighbours. Recursion handles the children, with used
    // shared by all levels.
    std::vector<TaskItem> merged(const std::vector<TaskItem> &storedLevel, const std::vector<Sent> &sentLevel) {
        std::vector<TaskItem> result;
        for (const Sent &sent : sentLevel) {
            const TaskItem *m = match(sent);
            TaskItem item;
            if (!m) {
                item = sent.item;
                // waitingOn has a meaning only beside the waiting status, so it is cleared for the
                // others.
                if (item.status != TaskStatus::waiting) item.waitingOn.clear();
                // A new group has no stored level of its own to carry over, but its children can
                // still match stored items through allStored.
                item.children = merged({}, sent.children);
            } else {
                used.insert(m->id);
                item.id = m->id;
                item.status = m->status == TaskStatus::done && sent.item.status != TaskStatus::dropped ? TaskStatus::done
                                                                                                      : sent.item.status;
                item.title = sent.item.title;
                // An old note explains the old status, so it is kept only while the status is
                // unchanged. An item blocked with "no access" that is sent as in_progress without
                // a note ends with an empty note.
                item.note = !sent.item.note.isEmpty() ? sent.item.note : item.status == m->status ? m->note : QString();
                // Unlike the note, a summary outlives a change of status until a new one is sent.
                item.summary = !sent.item.summary.isEmpty() ? sent.item.summary : m->summary;
                if (item.status == TaskStatus::waiting)
                    item.waitingOn = !sent.item.waitingOn.isEmpty() ? sent.item.waitingOn : m->waitingOn;
                item.ref = sent.item.ref ? sent.item.ref : m->ref;
                // Missing or empty children mean "not mentioned", not "remove them": the stored
                // subtree is kept whole. A non-empty list is merged level by level.
                item.children = sent.children.empty() ? m->children : merged(m->children, sent.children);
            }
            result.push_back(std::move(item));
        }
        // Stored items the sent level left out: finished ones stay in their old place.
        for (size_t i = 0; i < storedLevel.size(); ++i) {
            const TaskItem &s = storedLevel[i];
            if (used.contains(s.id)) continue;
            used.insert(s.id);
            if (!finished(s)) continue;
            // Looks backwards for the nearest earlier stored sibling that is in the result and
            // inserts right after it; with none, the item goes first. Stored A, B, C with B done
            // and sent A, C: the search from B finds A at 0, so B goes in at 1 and the order stays
            // A, B, C. Items put back earlier count as neighbours too, so a run of finished items
            // keeps its order.
            size_t at = 0;
            for (size_t j = i; j-- > 0;) {
                const auto found = std::find_if(result.begin(), result.end(),
                                                [&](const TaskItem &r) { return r.id == storedLevel[j].id; });
                if (found != result.end()) {
                    at = size_t(found - result.begin()) + 1;
                    break;
                }
            }
            result.insert(result.begin() + qsizetype(at), s);
        }
        return result;
    }
};

std::vector<TaskItem> plain(const std::vector<Sent> &sent) {
    std::vector<TaskItem> out;
    for (const Sent &s : sent) {
        TaskItem item = s.item;
        item.children = plain(s.children);
        out.push_back(std::move(item));
    }
    return out;
}

QString countsOf(int done, int leaves) {
    return QStringLiteral("%1/%2 done").arg(done).arg(leaves);
}

// Stands in for the siblings in [from, to). The first number counts those siblings, the fraction
// counts the leaves under them: four siblings holding five leaves, three of them done, read "… 4
// earlier items (3/5 done)".
QString collapsedLine(const QString &indent, const std::vector<TaskItem> &list, size_t from, size_t to, bool before) {
    int done = 0, leaves = 0;
    for (size_t i = from; i < to; ++i) {
        done += list[i].doneCount();
        leaves += list[i].leafCount();
    }
    const size_t n = to - from;
    return indent + QStringLiteral("… ") + QString::number(n) +
           (before ? QStringLiteral(" earlier ") : QStringLiteral(" more ")) +
           (n == 1 ? QStringLiteral("item") : QStringLiteral("items")) + QStringLiteral(" (") + countsOf(done, leaves) +
           QStringLiteral(") — collapsed, still on the list");
}

// Reads the sent tree: at most nine levels and 300 items, titles cut to 140 characters.
struct Reader {
    std::function<QString()> mint;
    // One counter for the whole recursion, so the limit of 300 applies to the tree and not to each
    // level. A parent is counted before its children, so the first 300 in pre-order are the ones
    // kept.
    int accepted = 0;

    std::vector<Sent> read(const Json &value, int depth) {
        std::vector<Sent> level;
        // Depths 0 to 8 are read. Children sent below that are ignored, and their parent is then
        // treated as an item sent without children.
        if (!value.is_array() || depth >= kMaxDepth) return level;
        for (const Json &element : value) {
            if (accepted >= kMaxItems) break;
            Sent sent;
            if (element.is_string()) {
                // A bare string is accepted as an item that has only a title.
                sent.item.title = json::jsonText(&element).trimmed();
            } else if (element.is_object()) {
                sent.item.title = json::jsonText(json::firstMember(element, {"title", "task"})).trimmed();
            } else {
                continue;
            }
            // An item without a title is skipped together with its children, since they are read
            // only further down.
            if (sent.item.title.isEmpty()) continue;
            ++accepted;
            if (sent.item.title.size() > kTitleLimit) sent.item.title = platform::text::cutUtf16(sent.item.title, kTitleLimit);
            if (element.is_object()) {
                sent.item.id = json::jsonText(element, "id").trimmed();
                sent.item.status = parseTaskStatus(element.contains("status") ? element["status"] : Json());
                sent.item.note = json::jsonText(element, "note").trimmed();
                sent.item.summary = json::jsonText(element, "summary").trimmed();
                sent.item.waitingOn = json::jsonText(json::firstMember(element, {"waiting_on", "waitingOn"})).trimmed();
                if (element.contains("ref")) sent.item.ref = TaskRef::parse(element["ref"]);
            }
            // The minted flag makes match skip the id comparison, leaving the title as the only
            // way to recognise the item.
            if (sent.item.id.isEmpty()) {
                sent.item.id = mint();
                sent.minted = true;
            }
            if (element.is_object() && element.contains("children")) sent.children = read(element["children"], depth + 1);
            level.push_back(std::move(sent));
        }
        return level;
    }
};

} // namespace

// Counts up until the id is free in the stored tree: with the counter at 0 and t1 and t2 stored,
// the result is t3. replace calls this while items still holds the old tree, so the check sees the
// ids that are about to be merged.
QString TodoTree::mint() {
    const auto stored = all(items);
    const auto taken = [&](const QString &id) {
        return std::any_of(stored.begin(), stored.end(), [&](const TaskItem *i) { return i->id == id; });
    };
    QString id;
    do {
        id = QStringLiteral("t%1").arg(++mintCounter);
    } while (taken(id));
    return id;
}

Json TodoTree::replace(const Json &tasks, const std::optional<QString> &focus, const std::optional<QString> &newSummary) {
    Reader reader{[this] { return mint(); }};
    const std::vector<Sent> sent = reader.read(tasks, 0);
    // Nothing has been changed at this point: ids are minted only for accepted items, and there
    // were none.
    if (sent.empty()) {
        Json error = Json::object();
        error["error"] = "That list was empty or unreadable. Send [{title, status}, …] with at least one item; nest "
                         "with `children`.";
        error["success"] = false;
        return error;
    }

    Merger merger;
    // A copy, because allStored keeps pointers into it while items is being replaced. Item
    // pointers that callers took before this call must not be used after it.
    const std::vector<TaskItem> stored = items;
    merger.allStored = all(stored);
    items = merger.merged(stored, sent);

    // A blank focus leaves the old one in place. The id is not checked here; resolveFocus falls
    // back to an open leaf when it names nothing.
    if (focus && !focus->trimmed().isEmpty()) focusId = focus->trimmed();
    if (newSummary && !newSummary->trimmed().isEmpty()) {
        summary = newSummary->trimmed();
        if (summary.size() > kSummaryLimit) summary = platform::text::cutUtf16(summary, kSummaryLimit) + QStringLiteral("…");
    }

    bool seenInProgress = false, warned = false;
    preOrder(items, [&](TaskItem &item) {
        if (item.status != TaskStatus::inProgress) return;
        if (!seenInProgress) {
            seenInProgress = true;
        } else {
            item.status = TaskStatus::todo;
            warned = true;
        }
    });

    Json unverified = Json::array();
    for (const TaskItem *item : all(items)) {
        if (const auto remark = item->unverified())
            unverified.push_back((QLatin1Char('"') + item->title + QStringLiteral("\" — ") + *remark).toStdString());
    }

    // Only top-level items are added up, since their counts already take in everything below them.
    int done = 0, leaves = 0;
    for (const TaskItem &item : items) {
        done += item.doneCount();
        leaves += item.leafCount();
    }
    Json result = Json::object();
    result["progress"] = QStringLiteral("%1/%2").arg(done).arg(leaves).toStdString();
    const TaskItem *focused = resolveFocus();
    // Gives the title rather than the id, and null when no item can be focused.
    result["focus"] = focused ? Json(focused->title.toStdString()) : Json();
    if (warned) result["warning"] = "More than one item was in_progress; only the first was kept. Work one at a time.";
    if (!unverified.empty()) {
        result["unverified"] = std::move(unverified);
        result["note"] = "Those are marked done but their artefact is missing. Either the work did not land or the "
                         "ref is wrong — check before moving on.";
    }
    result["reminder"] = "This is your intent, not the state of the world. Check the real thing before you mark "
                         "anything completed.";
    result["success"] = true;
    return result;
}

Json TodoTree::toJson() const {
    Json list = Json::array();
    for (const TaskItem &item : items) list.push_back(item.toJson());
    return list;
}

// The pointers refer to the caller's own items, so list must outlive them and neither it nor a
// nested children vector may grow or shrink meanwhile. Changing an item's plain fields is harmless
// to them.
std::vector<const TaskItem *> TodoTree::all(const std::vector<TaskItem> &list) {
    std::vector<const TaskItem *> out;
    preOrder(list, [&](const TaskItem &item) { out.push_back(&item); });
    return out;
}

const TaskItem *TodoTree::find(const QString &id) const {
    for (const TaskItem *item : all(items))
        if (item->id == id) return item;
    return nullptr;
}

// Reuses the const search. The cast is valid because this overload runs only on a non-const tree,
// whose items are therefore mutable.
TaskItem *TodoTree::find(const QString &id) { return const_cast<TaskItem *>(std::as_const(*this).find(id)); }

void TodoTree::linkJob(const QString &itemId, const QString &jobId) {
    TaskItem *item = find(itemId);
    if (!item) return;
    // Replaces whatever the item referred to before; from now on ownLeaf and stepForHandoff pass
    // over it.
    item->ref = TaskRef{QStringLiteral("job"), jobId};
    if (item->status != TaskStatus::done) item->status = TaskStatus::inProgress;
    focusId = item->id;
}

const TaskItem *TodoTree::stepForHandoff() const {
    const TaskItem *firstTodo = nullptr;
    for (const TaskItem *item : all(items)) {
        if (item->isGroup() || (item->ref && item->ref->isJob())) continue;
        if (item->status == TaskStatus::inProgress) return item;
        if (!firstTodo && item->status == TaskStatus::todo) firstTodo = item;
    }
    return firstTodo;
}

const TaskItem *TodoTree::resolveFocus() const {
    // A focus that names an existing item is honoured even if that item is done or a group. An id
    // that has left the tree falls through to the search below.
    if (focusId) {
        if (const TaskItem *item = find(*focusId)) return item;
    }
    for (const TaskItem *item : all(items))
        if (!item->isGroup() && !item->complete() && item->status != TaskStatus::dropped) return item;
    return nullptr;
}

// Compares addresses, not ids, so focus must point into this tree's items; a pointer to a copy
// gives an empty path.
QStringList TodoTree::spine(const TaskItem *focus) const {
    QStringList path;
    if (!focus) return path;
    std::function<bool(const std::vector<TaskItem> &)> descend = [&](const std::vector<TaskItem> &list) {
        for (const TaskItem &item : list) {
            // The id is added before looking below and taken off again if the subtree does not
            // hold the focus, so only the true path remains.
            path << item.id;
            if (&item == focus || descend(item.children)) return true;
            path.removeLast();
        }
        return false;
    };
    descend(items);
    return path;
}

// Prints one level. Leaves take a line each, a group on the spine is opened by recursion, and
// other groups shrink to one line. Long levels are cut to a window: with 20 siblings and the
// anchor at index 10, from is 4 and to is 17, so 13 are shown between "4 earlier" and "3 more".
void TodoTree::walk(const std::vector<TaskItem> &list, int depth, const TaskItem *focus, const QStringList &spineIds,
                    QStringList &lines) const {
    const QString indent(depth * 2, QLatin1Char(' '));
    const int n = int(list.size());
    int from = 0, to = n;  // shown: [from, to)
    if (n > kShownWhole) {
        // The anchor is the sibling on the path to the focus, failing that the first unfinished
        // one, failing that the last, so the window stays where the work is.
        int anchor = -1;
        for (int i = 0; i < n && anchor < 0; ++i)
            if (spineIds.contains(list[size_t(i)].id)) anchor = i;
        for (int i = 0; i < n && anchor < 0; ++i)
            if (!list[size_t(i)].complete() && !list[size_t(i)].dropped()) anchor = i;
        if (anchor < 0) anchor = n - 1;
        from = std::max(0, anchor - kAroundAnchor);
        to = std::min(n, anchor + kAroundAnchor + 1);
    }
    if (from > 0) lines << collapsedLine(indent, list, 0, size_t(from), true);
    for (int i = from; i < to; ++i) {
        const TaskItem &item = list[size_t(i)];
        const QString mark = &item == focus ? QStringLiteral("» ") : QString();
        if (!item.isGroup()) {
            QString line = indent + mark + taskStatusMark(item.status) + QLatin1Char(' ') + item.title;
            // The remark about an unverified item takes the place of its note; the two are never
            // shown together.
            if (const auto remark = item.unverified()) line += QStringLiteral(" — ") + *remark;
            else if (!item.note.isEmpty()) line += QStringLiteral(" — ") + item.note;
            lines << line;
        } else if (spineIds.contains(item.id)) {
            lines << indent + mark + item.title;
            walk(item.children, depth + 1, focus, spineIds, lines);
        } else {
            // A partly finished group reads like "[ ] Setup — 2/5 done", a finished one "[x] Setup
            // — 5 done", with the summary after a colon if there is one.
            const int done = item.doneCount(), leaves = item.leafCount();
            QString line = indent + mark + taskStatusMark(item.status) + QLatin1Char(' ') + item.title + QStringLiteral(" — ") +
                           (done == leaves ? QString::number(leaves) : QStringLiteral("%1/%2").arg(done).arg(leaves)) +
                           QStringLiteral(" done");
            if (!item.summary.isEmpty()) line += QStringLiteral(": ") + item.summary;
            lines << line;
        }
    }
    if (to < n) lines << collapsedLine(indent, list, size_t(to), size_t(n), false);
}

std::optional<QString> TodoTree::promptBlock() const {
    if (items.empty()) return std::nullopt;
    // The focus, the spine and the walk must all use the same unchanged items, because the focus
    // is recognised by its address.
    const TaskItem *focus = resolveFocus();
    const QStringList spineIds = spine(focus);
    QStringList lines;
    if (!summary.isEmpty()) lines << QStringLiteral("WHERE THIS JOB HAS GOT TO:") << summary << QString();
    lines << QStringLiteral("YOUR PLAN (» is where you are; collapsed groups are still on the list):");
    walk(items, 0, focus, spineIds, lines);
    lines << QStringLiteral("Keep it current with manage_tasks — send the whole tree (merged by id: done stays done, an "
                            "open item you leave out is dropped), set focus_id as you move, and write a group's summary "
                            "when you finish it so it can collapse. It is what you INTENDED: verify against the real "
                            "thing before marking anything done.");
    return lines.join(QLatin1Char('\n'));
}

QStringList TodoTree::ownOpenItems() const {
    QStringList titles;
    for (const TaskItem *item : all(items)) {
        if (titles.size() >= kOwnOpenShown) break;
        if (ownLeaf(*item) && open(*item)) titles << platform::text::cutUtf16(item->title, kOwnTitleLimit);
    }
    return titles;
}

QString TodoTree::ownListReminder(const QStringList &titles) {
    QStringList quoted;
    for (const QString &t : titles) quoted << QLatin1Char('"') + t + QLatin1Char('"');
    return QStringLiteral("Your to-do list still shows open items: ") + quoted.join(QStringLiteral(", ")) +
           QStringLiteral(". Update each to its real status (done, or say why not) before you finish.");
}

bool TodoTree::replyAsksPerson(const QString &reply) {
    static const EcmaRegex paragraphBreak(QStringLiteral("\\n\\s*\\n"));
    QStringList paragraphs;
    for (const QString &p : paragraphBreak.split(reply)) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) paragraphs << t;
    }
    // A reply that is empty or only white space asks nothing.
    if (paragraphs.isEmpty()) return false;
    const QString last = paragraphs.last();
    static const EcmaRegex question(QStringLiteral("\\?[\"\u201D')\\]]*\\s*$"));
    static const EcmaRegex phrase(
        QStringLiteral("\\b(say so|say the word|let me know|tell me|your call|shall I|should I|want me to)\\b[^.]*(\\.|!)?\\s*$"),
        EcmaRegex::IgnoreCase);
    return question.hasMatch(last) || phrase.hasMatch(last);
}

// The note is left as it is, so an item without one is not carried over by Merger::finished if the
// next list omits it.
QStringList TodoTree::setAsideOwnOpen() {
    QStringList titles;
    preOrder(items, [&](TaskItem &item) {
        if (!ownLeaf(item) || !open(item)) return;
        item.status = TaskStatus::dropped;
        titles << platform::text::cutUtf16(item.title, kOwnTitleLimit);
    });
    return titles;
}

// The order is pre-order and a job linked from two items appears twice. Order matters because the
// default reader takes only the first 20 ids.
QStringList TodoTree::linkedJobIds() const {
    QStringList ids;
    for (const TaskItem *item : all(items))
        if (item->ref && item->ref->isJob()) ids << item->ref->value;
    return ids;
}

// A linked item follows its job, even from done back to in progress. Dropped items, jobs without a
// document in the map and states not named below leave the item untouched.
void TodoTree::applyJobStates(const QHash<QString, Json> &jobs) {
    preOrder(items, [&](TaskItem &item) {
        if (!item.ref || !item.ref->isJob() || item.status == TaskStatus::dropped) return;
        const auto it = jobs.constFind(item.ref->value);
        if (it == jobs.constEnd() || !it->is_object()) return;
        const Json &job = *it;
        const QString state = json::jsonText(job, "state");
        const auto needs = job.find("needsInput");
        // A question routed to the coordinator does not make the item wait for the person.
        const bool asksPerson = needs != job.end() && needs->is_object() && !json::jsonText(*needs, "question").trimmed().isEmpty() &&
                                json::jsonText(job, "decisionRoute") !=
                                    QLatin1String("coordinator");
        if (state == QLatin1String("running")) {
            if (json::isTrue(job, "awaitingWindow")) {
                item.status = TaskStatus::waiting;
                item.waitingOn = QStringLiteral("person");
                item.note = QStringLiteral("Open the editor to continue");
            } else {
                item.status = TaskStatus::inProgress;
                // An earlier pass may have set this to "person" while a window was awaited.
                item.waitingOn.clear();
                item.note = QStringLiteral("The editor is working on it");
            }
        } else if (state == QLatin1String("done")) {
            // A finished run does not yet mean finished work. An open question to the person comes
            // first, then a needed continuation; only without both is the item done.
            if (asksPerson) {
                item.status = TaskStatus::waiting;
                item.waitingOn = QStringLiteral("person");
                item.note = QStringLiteral("The editor asked the person something");
            } else if (json::isTrue(job, "continuationNeeded")) {
                item.status = TaskStatus::inProgress;
                item.note = QStringLiteral("Progress saved; more to do");
            } else {
                item.status = TaskStatus::done;
                item.note.clear();
            }
        } else if (state == QLatin1String("failed") || state == QLatin1String("stopped") ||
                   state == QLatin1String("abandoned")) {
            item.status = TaskStatus::blocked;
            item.note = state == QLatin1String("stopped") ? QStringLiteral("Stopped")
                                                          : QStringLiteral("The editor didn't finish; what's done is saved");
        }
    });
}

// Numbering starts again as well, so the next minted id is t1.
void TodoTree::reset() {
    items.clear();
    focusId.reset();
    summary.clear();
    mintCounter = 0;
}

namespace {

// Reads at most the first 20 jobs, one after another; a missing document is left out.
QCoro::Task<QHash<QString, Json>> readJobDocuments(QStringList jobIds) {
    QHash<QString, Json> out;
    auto *auth = AppCloud::auth();
    auto *db = AppCloud::db();
    // With nobody signed in the map is empty, which applyJobStates takes as no news about any
    // item.
    if (!auth || !db || !auth->currentUser()) co_return out;
    const QString uid = auth->currentUser()->uid;
    for (const QString &id : jobIds.mid(0, 20)) {
        // Ids come from the model's plan: never let one reach another path.
        if (id.isEmpty() || id.contains(QLatin1Char('/'))) continue;
        const auto ref = db->doc(QStringLiteral("users/%1/agent_jobs/%2").arg(uid, id));
        auto reading = ref.get();
        const platform::cloud::DocumentSnapshot snap = co_await reading;
        if (snap.exists()) out.insert(id, snap.data().toJson());
    }
    co_return out;
}

// Starts with the default reader. readLinkedJobs returns a reference to this member, so assigning
// to it changes the reader for later calls.
struct LinkedJobsSource {
    TodoTree::LinkedJobsReader reader = readJobDocuments;
};

} // namespace

TodoTree::LinkedJobsReader &TodoTree::readLinkedJobs() { return platform::processInstance<LinkedJobsSource>().reader; }

} // namespace qh
