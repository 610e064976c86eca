/*
 * Hands a task to an editor agent: it settles which Activity card, document and window the job
 * belongs to, then submits it through the website bridge. The free functions are pure text rules
 * that askEditor uses along the way. editorRoute is the entry that splits asking from checking and
 * stopping. askEditor works on one `arguments` object that it amends step by step, so the order
 * matters: card first, then editor and document, then the window, then the submission. If the
 * submission times out, adoptTimedOutHandoff looks for the job instead of sending it twice.
 */
#include "services/agent/tools/editor_handoffs.h"
#include <QCryptographicHash>
#include <QSet>
#include <chrono>
#include "platform/async/sleep_for.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/loop/routable_agent_model.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/tool_results.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

namespace editor_handoffs {

QString editorWindowWaitReply(const QString &editor) {
    // An editor name that matches none of the branches, "studio" included, is called the video
    // editor.
    QString name = QStringLiteral("video editor");
    if (editor == QLatin1String("board")) name = QStringLiteral("board");
    else if (editor == QLatin1String("image")) name = QStringLiteral("image editor");
    else if (editor == QLatin1String("music")) name = QStringLiteral("music editor");
    return QStringLiteral("The ") + name + QStringLiteral(" window didn't open. Open the ") + name +
           QStringLiteral(" and I'll start there.");
}

bool editorWindowWaitsForPerson(bool inRun, const QString &docId, const QString &failureCode, bool newDocument) {
    // The four conditions hold together. In a run, the same failure is returned as an error by
    // askEditor; in a chat turn for an existing document, the job is submitted with a
    // blocked-window mark.
    return failureCode == QLatin1String("editor_unavailable") && !docId.trimmed().isEmpty() && !newDocument && !inRun;
}

bool shouldRetryEditorOpen(const QString &error) {
    const QString lower = error.toLower();
    return lower.contains(QLatin1String("did not become ready within 60 seconds")) ||
           lower.contains(QLatin1String("same tab is retained"));
}

QString imagePresetForHandoff(const QString &aspect, const QString &message) {
    using platform::text::EcmaRegex;
    // These two patterns are case-sensitive, so they must be given the lower-cased message.
    static const EcmaRegex vertical(QStringLiteral("\\b(vertical|reel|story|stories|tiktok|shorts)\\b"));
    static const EcmaRegex slides(QStringLiteral("\\b(deck|slides?|presentation)\\b"));
    const QString lower = message.toLower();
    // The first match wins, so "vertical slides" gives "story", not "presentation". Spaces are
    // dropped from the aspect, so "9 : 16" counts as 9:16.
    if (QString(aspect).remove(QLatin1Char(' ')) == QLatin1String("9:16") || vertical.hasMatch(lower))
        return QStringLiteral("story");
    if (slides.hasMatch(lower)) return QStringLiteral("presentation");
    if (lower.contains(QLatin1String("carousel"))) return QStringLiteral("carousel");
    return QStringLiteral("poster");
}

QString titleNamedIn(const QString &message) {
    using platform::text::EcmaRegex;
    // The capture is lazy and ends at " with", " and", a full stop, an exclamation mark or the end
    // of the text. "a board named "Q3 plan" with charts" gives Q3 plan, without the quotes.
    static const EcmaRegex named(QStringLiteral("\\bnamed\\s+[\"']?(.+?)[\"']?(?:\\s+(?:with|and)\\b|[.!]|$)"),
                                 EcmaRegex::IgnoreCase);
    const auto m = named.match(message);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QString creationKey(const QString &editor, const QString &avatarId, const QString &message) {
    // The colons keep neighbouring fields apart: without them, "ab" with "c" and "a" with "bc"
    // would hash alike. Any change in the message wording gives a different key.
    const QByteArray text = (editor + QLatin1Char(':') + avatarId + QLatin1Char(':') + message).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace editor_handoffs

namespace {

Json editorFailure(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }

bool blank(const Json &arguments, const char *key) { return json::text(arguments, key).trimmed().isEmpty(); }

} // namespace

// Context, arguments and hooks are taken by value because a coroutine keeps such parameters in its
// own frame while suspended; a reference could outlast the caller's object.
QCoro::Task<Json> LocalToolDispatcher::editorRoute(RunContext context, Json arguments, CallHooks hooks) {
    const QString op = json::text(arguments, "op").trimmed();
    // Removed before dispatch, because `op` selects the route here and is not passed on to the
    // tool.
    arguments.erase("op");
    if (op.isEmpty() || op == QLatin1String("ask")) {
        auto asking = askEditor(std::move(context), std::move(arguments), std::move(hooks));
        co_return co_await std::move(asking);
    }
    if (op == QLatin1String("check")) arguments.erase("wait_seconds");
    Bridge::WebsiteTool website;
    website.conversationId = context.conversationId();
    // Whatever is neither ask nor check goes to stop_editor, so a new op needs its own branch
    // above this line.
    const QString tool = op == QLatin1String("check") ? QStringLiteral("check_editor") : QStringLiteral("stop_editor");
    auto calling = _bridge.websiteTool(tool, std::move(arguments), website, context);
    co_return co_await std::move(calling);
}

QCoro::Task<Json> LocalToolDispatcher::askEditor(RunContext context, Json arguments, CallHooks hooks) {
    using namespace editor_handoffs;
    const QString conversationId = context.conversationId();
    // Both refusals come before the first request, so a refused call leaves no Activity card and
    // opens no window.
    if (DeviceTools::notifyOnlyTurn(context)) co_return notifyTurnHandoffRefusal();
    QString editor = json::text(arguments, "editor");
    QString docId = json::text(arguments, "doc_id");
    QString message = json::text(arguments, "message");
    if (const auto refusal = oneItemEditorRefusal(message, docId, editor)) co_return editorFailure(*refusal);

    // Remembers that the avatar came from the current selection and not from the call. A board
    // found by name later drops such a filled-in avatar but keeps one that was given.
    bool avatarFilled = false;
    if (blank(arguments, "avatar_id") && blank(arguments, "parent_activity_id") && blank(arguments, "doc_id")) {
        auto reading = selectedAvatar();
        const QString current = co_await std::move(reading);
        if (!current.trimmed().isEmpty()) {
            arguments["avatar_id"] = toStd(current);
            avatarFilled = true;
        }
    }

    // The run's card wins over the model's parent: a loop run's work stays under its card.
    QString card = context.activityId().value_or(QString());
    if (card.isEmpty()) card = json::text(arguments, "parent_activity_id").trimmed();
    // Last resort before a new card: the coordinator kept for this conversation, so that several
    // handoffs in one chat can share a card.
    if (card.isEmpty()) card = coordinatorOf(conversationId).value_or(QString());
    if (card.isEmpty()) {
        Json start{{"action", "start"},
                   {"title", toStd(message.trimmed().isEmpty()
                                       ? QStringLiteral("Work with the ") +
                                             (editor.trimmed().isEmpty() ? QStringLiteral("editor") : editor.trimmed()) +
                                             QStringLiteral(" agent")
                                       : message.trimmed())},
                   {"phase", "planning"}};
        if (!blank(arguments, "avatar_id")) start["avatar_id"] = arguments["avatar_id"];
        Bridge::WebsiteTool website;
        website.conversationId = conversationId;
        auto starting = _bridge.websiteTool(QStringLiteral("activity_run"), std::move(start), website, context);
        const Json started = co_await std::move(starting);
        // Returned unchanged so that the approval fields reach EditorHandoffOutcome::waitsOnCard.
        // No card is stored and no editor is asked yet.
        if (json::isTrue(started, "awaiting_approval")) co_return started;
        card = json::text(started, "activity_id").trimmed();
        // A reply without an id is as useless as a failure, since the handoff below needs a parent
        // to attach to.
        if (json::isFalse(started, "success") || card.isEmpty()) {
            const QString error = json::text(started, "error");
            co_return editorFailure(error.isEmpty()
                                        ? QStringLiteral("Could not create the Activity coordinator before delegating.")
                                        : error);
        }
        rememberCoordinator(conversationId, card);
    }
    arguments["parent_activity_id"] = toStd(card);
    // Tests for the key and not its value, so a device named in the call is never overwritten. An
    // empty host leaves the key out.
    if (!arguments.contains("executor_device")) {
        auto asking = _capabilities.editorHostDevice();
        const QString host = co_await std::move(asking);
        if (!host.isEmpty()) arguments["executor_device"] = toStd(host);
    }

    editor = json::text(arguments, "editor");
    docId = json::text(arguments, "doc_id");
    message = json::text(arguments, "message");
    QString routedFrom;
    // A video project's id can arrive with editor "image". The local variable and the argument
    // must change together: the first drives the window search and the second goes to ask_editor.
    // `routedFrom` keeps the old name for the note at the end.
    if (editor == QLatin1String("image") && !docId.trimmed().isEmpty() && !json::isTrue(arguments, "new_document")) {
        std::shared_ptr<DeviceTools> tools = sharedDevices();
        auto checking = tools->isVideoProjectId(docId);
        if (co_await std::move(checking)) {
            routedFrom = editor;
            editor = QStringLiteral("studio");
            arguments["editor"] = "studio";
        }
    }
    static const platform::text::EcmaRegex makesNew(
        QStringLiteral("\\b(?:create|start|make|open)\\s+(?:a\\s+)?new\\s+(?:board|project|document)\\b"),
        platform::text::EcmaRegex::IgnoreCase);
    // Without a doc_id, wording can also ask for a new document. "Create a new board named Q3
    // plan" matches and yields the title "Q3 plan"; "create a new poster" does not match, because
    // the noun must be board, project or document.
    bool newDocument = json::isTrue(arguments, "new_document") || (docId.trimmed().isEmpty() && makesNew.hasMatch(message));
    QString title = json::text(arguments, "title").trimmed();
    if (title.isEmpty() && newDocument) title = titleNamedIn(message);

    std::optional<QString> boardNote;
    if (editor == QLatin1String("board") && docId.trimmed().isEmpty()) {
        QString words = local_reads::boardNamingWords(hooks.request, context);
        // When a new document is wanted, the model's message is not used as naming words, which
        // leaves the title as the clue for the lookup.
        if (words.trimmed().isEmpty()) words = newDocument ? QString() : message;
        auto resolving = local_reads::resolveNamedBoard(boardLookupIn(context), conversationId, words, title);
        // A board found by name wins over the wish for a new one. The flag is cleared in both
        // places, as the window search and open_editor below go by the local variable.
        if (const std::optional<BoardRow> board = co_await std::move(resolving)) {
            docId = board->id;
            arguments["doc_id"] = toStd(docId);
            arguments.erase("new_document");
            if (avatarFilled) arguments.erase("avatar_id");
            newDocument = false;
            boardNote = QStringLiteral("You named \"") + board->title + QStringLiteral("\", so this went to that board (doc_id ") +
                        board->id + QStringLiteral(") instead of the open one or a new one.");
        }
    }

    Bridge::WebsiteTool website;
    website.conversationId = conversationId;
    auto listing = _bridge.websiteTool(QStringLiteral("editors"), Json{{"action", "list"}}, website, context);
    const Json windows = co_await std::move(listing);
    if (json::isFalse(windows, "success")) co_return windows;
    // Music work is looked for among studio windows, while the job itself and open_editor keep the
    // editor name "music".
    const QString windowEditor = editor == QLatin1String("music") ? QStringLiteral("studio") : editor;
    Json candidates = Json::array();
    // Counts distinct documents, not windows. Two windows on one document give two candidates but
    // one entry, so the choice is not ambiguous.
    QSet<QString> documents;
    if (const Json *open = json::array(json::member(windows, "open"))) {
        for (const Json &w : *open) {
            if (!w.is_object() || !json::isTrue(w, "has_document") || json::text(w, "editor") != windowEditor) continue;
            if (!docId.trimmed().isEmpty() && json::text(w, "doc_id") != docId) continue;
            candidates.push_back(w);
            documents.insert(json::text(w, "doc_id"));
        }
    }
    // The candidates go back with the error so that the next call can name one of their doc_ids.
    if (!newDocument && docId.trimmed().isEmpty() && documents.size() > 1)
        co_return Json{{"success", false},
                       {"error", "Several documents are open. Select the intended doc_id from editors."},
                       {"editors", candidates}};
    if (!newDocument && !candidates.empty()) {
        // The first candidate will do: either a doc_id filtered the list, or the check above left
        // at most one document, so the candidates share it.
        docId = json::text(candidates[0], "doc_id");
        arguments["doc_id"] = toStd(docId);
        auto raising = sharedDevices()->agentChromeInUse().bringToFront(docId, windowEditor);
        co_await std::move(raising);
    } else {
        if (hooks.progress) hooks.progress(QStringLiteral("Opening the ") + editor + QStringLiteral(" editor…"));
        Json open{{"editor", toStd(editor)},
                  {"preset", toStd(imagePresetForHandoff(json::text(arguments, "aspect"), message))},
                  {"conversation_id", toStd(conversationId)},
                  {"_activity_id", toStd(card)},
                  {"_creation_key", toStd(creationKey(editor, json::text(arguments, "avatar_id"), message))}};
        if (!blank(arguments, "aspect")) open["aspect"] = arguments["aspect"];
        if (newDocument) open["new_document"] = true;
        if (!title.isEmpty()) open["title"] = toStd(title);
        if (!docId.isEmpty()) open["doc_id"] = toStd(docId);
        if (!blank(arguments, "avatar_id")) open["avatar_id"] = toStd(json::text(arguments, "avatar_id").trimmed());
        std::shared_ptr<DeviceTools> tools = sharedDevices();
        const DeviceTools::ExecuteOptions options = deviceOptions(context, QStringLiteral("open_editor"));
        auto opening = tools->execute(QStringLiteral("open_editor"), open, {}, options);
        DeviceToolResult opened = co_await std::move(opening);
        // One more try at most, and just for the two time-out wordings. Other errors, and a second
        // time-out, fall through to the failure branch.
        if (!opened.ok && shouldRetryEditorOpen(opened.error)) {
            if (hooks.progress) hooks.progress(QStringLiteral("The ") + editor + QStringLiteral(" editor is still loading…"));
            auto again = tools->execute(QStringLiteral("open_editor"), open, {}, options);
            opened = co_await std::move(again);
        }
        if (!opened.ok) {
            const QString code = opened.failure ? json::text(*opened.failure, "code") : QString();
            // Asks the context and not `card`, which is set by now even in a plain chat turn.
            // Using `card` would make every turn look like a run.
            if (editorWindowWaitsForPerson(context.activityId().has_value() && !context.activityId()->isEmpty(), docId,
                                           code, newDocument)) {
                // The handoff still goes ahead with this mark, and a reply with
                // `waiting_for_window` is then given its wording below.
                arguments["__window_blocked"] = true;
            } else {
                Json failed = editorFailure(opened.error);
                // Keeps the structured failure beside the text, so that noteEditorRound can read
                // it from the result.
                if (opened.failure) failed["failure"] = *opened.failure;
                co_return failed;
            }
        } else if (opened.result) {
            // A newly created document has its id just now; without this step the job would be
            // submitted without naming it. An empty id leaves the earlier value alone.
            const QString opendoc = json::text(*opened.result, "doc_id");
            if (!opendoc.isEmpty()) arguments["doc_id"] = toStd(opendoc);
        }
    }
    // The new-document flag and the aspect have served the opening step, so they are dropped
    // before the same object is submitted to ask_editor.
    arguments.erase("new_document");
    if (!title.isEmpty()) arguments["title"] = toStd(title);
    arguments.erase("aspect");
    arguments["wait"] = false;

    Bridge::WebsiteTool ask;
    ask.conversationId = conversationId;
    ask.agentModel = routableAgentModel(hooks.model).value_or(QStringLiteral("quarnhold/auto"));
    // `arguments` is not moved, because the time-out search and the notes below still read it.
    auto handing = _bridge.websiteTool(QStringLiteral("ask_editor"), arguments, ask, context);
    Json reply = co_await std::move(handing);
    // Set before the branches below, so a reply that waits for its window carries the note too.
    if (boardNote) reply["named_board"] = toStd(*boardNote);
    // A time-out does not tell whether the job began, so the running jobs are searched before
    // anything is reported as failed.
    if (json::isTrue(reply, "timed_out")) {
        auto adopting = adoptTimedOutHandoff(context, arguments, reply, conversationId);
        co_return co_await std::move(adopting);
    }
    if (json::isTrue(reply, "waiting_for_window")) {
        reply["note"] = toStd(QStringLiteral("The job is queued for this document and starts by itself when the person "
                                             "opens it. Tell them exactly: \"") +
                              editorWindowWaitReply(json::text(arguments, "editor")) +
                              QStringLiteral("\" Do not say a result is coming, do not name tools, and do not open or "
                                             "hand it over again."));
        co_return reply;
    }
    if (!routedFrom.isEmpty()) {
        reply["routed_to"] = "studio";
        reply["routing_note"] = toStd(json::text(arguments, "doc_id") +
                                      QStringLiteral(" is a video project, so this went to its studio editor, not the ") +
                                      routedFrom +
                                      QStringLiteral(" editor. A video's cover, frames and timeline are always the studio "
                                                     "editor's."));
    }
    co_return reply;
}

QCoro::Task<Json> LocalToolDispatcher::adoptTimedOutHandoff(RunContext context, Json arguments, Json reply,
                                                            QString conversationId) {
    using namespace std::chrono_literals;
    const QString editor = json::text(arguments, "editor");
    const QString message = json::text(arguments, "message").trimmed();
    const QString parent = json::text(arguments, "parent_activity_id").trimmed();
    const QString docId = json::text(arguments, "doc_id").trimmed();
    // Two looks, the first at once and the second after five seconds, for a job that was not yet
    // listed. A reply without a `running` array uses up its look.
    for (int look = 0; look < 2; ++look) {
        if (look == 1) {
            auto pause = platform::sleepFor(5s);
            co_await std::move(pause);
        }
        Bridge::WebsiteTool website;
        website.conversationId = conversationId;
        auto checking = _bridge.websiteTool(QStringLiteral("check_editor"), Json::object(), website, context);
        const Json running = co_await std::move(checking);
        const Json *jobs = json::array(json::member(running, "running"));
        if (!jobs) continue;
        for (const Json &job : *jobs) {
            if (!job.is_object() || json::text(job, "editor") != editor) continue;
            const QString jobParent = json::text(job, "parent_activity_id").trimmed();
            const bool sameParent = !parent.isEmpty() && jobParent == parent;
            // The text comparison applies just to jobs without a parent. For parent "A1", a job
            // under "A1" fits, a job under "B2" does not even with the same text, and a parentless
            // job needs the exact message.
            const bool sameAsk = jobParent.isEmpty() && !message.isEmpty() && json::text(job, "asked").trimmed() == message;
            if (!sameParent && !sameAsk) continue;
            const QString jobDoc = json::text(job, "doc_id").trimmed();
            // Documents rule a job out when both ids are known and differ; a job that lists no
            // document can still match.
            if (!docId.isEmpty() && !jobDoc.isEmpty() && jobDoc != docId) continue;
            // Carries `started`, `ok` and `success` as true, so _handoffAccepted treats the
            // adopted job like a normal start.
            co_return Json{{"success", true},
                           {"ok", true},
                           {"started", true},
                           {"reused", true},
                           {"job_id", json::text(job, "job_id").toStdString()},
                           {"parent_activity_id", toStd(json::text(arguments, "parent_activity_id"))},
                           {"editor", toStd(editor)},
                           {"note", toStd(QStringLiteral("The handoff reply timed out, but the ") + editor +
                                          QStringLiteral(" job is running. Activity and the editor transcript track it; "
                                                         "do not submit it again."))}};
        }
    }
    // The original reply is kept and marked as unknown, as finding no job does not prove that none
    // was started.
    reply["handoff_unknown"] = true;
    reply["failure"] = Json{{"code", "editor_unavailable"},
                            {"retryable", true},
                            {"message", "The editor handoff timed out and no running job was found."}};
    co_return reply;
}

} // namespace qh
