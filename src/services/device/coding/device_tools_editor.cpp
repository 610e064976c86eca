// open_editor and close_editor: the website's editors in the agent browser, on the right
// document, signed in and reported ready to the server before the agent works in them.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/async/async_mutex.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/editor_services.h"
#include "services/device/dispatcher/tool_failure_mailbox.h"
#include "services/device/channel/editor_tab_identity.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// One editor of the website: the name the tools take, its page under the website's origin, the
// query parameter that names a document, its name in the listing of open editors, and the label
// used when a tab group has no better title.
struct EditorKind {
    QString key;
    QString path;
    QString docKey;
    // Studio and music are both listed as "studio", so the listing alone cannot tell them apart.
    // The code also tests this field to find the editors that open a document by its conversation.
    QString listedAs;
    QString groupLabel;
};

// Built once and kept for the life of the process, so the pointers that plans and waits hold into
// it stay valid.
const QList<EditorKind> &editorKinds() {
    static const QList<EditorKind> kinds{
        {QStringLiteral("board"), QStringLiteral("/ai/board"), QStringLiteral("board"), QStringLiteral("board"),
         QStringLiteral("Board")},
        {QStringLiteral("image"), QStringLiteral("/ai/image"), QStringLiteral("project"), QStringLiteral("image"),
         QStringLiteral("Image")},
        {QStringLiteral("studio"), QStringLiteral("/ai"), QStringLiteral("fromSceneList"), QStringLiteral("studio"),
         QStringLiteral("Video")},
        {QStringLiteral("music"), QStringLiteral("/ai?mode=music"), QStringLiteral("fromSceneList"),
         QStringLiteral("studio"), QStringLiteral("Music")},
    };
    return kinds;
}

// Compares exactly; callers pass the trimmed, lower-case name from editorArgument. Null means an
// unknown editor.
const EditorKind *editorKindOf(const QString &editor) {
    for (const EditorKind &kind : editorKinds())
        if (kind.key == editor) return &kind;
    return nullptr;
}

QString unknownEditorText(const QString &editor) {
    return QStringLiteral("Unknown editor \"") + editor + QStringLiteral("\". Use board, image, studio or music.");
}

QString editorArgument(const Json &arguments) { return json::text(arguments, "editor").trimmed().toLower(); }

// "c_legacy_chat_7" gives "chat_7"; an id without the prefix comes back unchanged.
QString withoutLegacyPrefix(const QString &id) {
    static const QString prefix = QStringLiteral("c_legacy_");
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

// The entry's conversation is the id itself or its old "c_legacy_" name.
bool sameEditorThread(const QString &listed, const QString &id) {
    // The match goes one way: a listed "c_legacy_chat_7" fits the id "chat_7", but a listed
    // "chat_7" does not fit the id "c_legacy_chat_7".
    return listed == id || listed == QStringLiteral("c_legacy_") + id;
}

bool listedAsKind(const Json &entry, const EditorKind &kind) { return json::text(entry, "editor") == kind.listedAs; }

QString editorMemoryPath() { return QuarnholdPaths::root() + QStringLiteral("/editor-windows.json"); }

// Missing, unreadable or not an object: an empty memory.
Json readEditorMemory() {
    QFile file(editorMemoryPath());
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    Json memory = parseJson(file.readAll());
    return memory.is_object() ? memory : Json::object();
}

// The file as it is now plus these keys: entries another open wrote meanwhile survive.
void writeEditorMemory(const Json &changes) {
    Json memory = readEditorMemory();
    for (auto it = changes.begin(); it != changes.end(); ++it) memory[it.key()] = it.value();
    // QSaveFile writes beside the target and replaces it at commit, so a failed write leaves the
    // former memory in place. The exception reaches _openEditor, which turns it into a failed
    // result.
    QSaveFile file(editorMemoryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(dumpJson(memory)) < 0 || !file.commit())
        throw std::runtime_error("could not write " + toStd(editorMemoryPath()) + ": " + toStd(file.errorString()));
}

QString editorMemoryText(const Json &memory, const QString &key) {
    return json::text(memory, toStd(key));
}

// Cut to `limit` characters: the first limit - 1, trailing blanks dropped, then "…".
QString cutGroupLabel(const QString &text, int limit) {
    // With limit 5, "abc def" is first cut to "abc ", loses the blank and becomes "abc…".
    if (text.size() <= limit) return text;
    QString cut = text.left(limit - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("…");
}

// A listing without an "open" array gives an empty list, and entries that are not objects are
// skipped, so later code can read fields from what is left.
QList<Json> listedEditors(const Json &listing) {
    QList<Json> entries;
    if (const Json *open = json::member(listing, "open"); open && open->is_array())
        for (const Json &entry : *open)
            if (entry.is_object()) entries << entry;
    return entries;
}

// The lanes: per window, the ensures queued one after another. Process-wide, like the
// browser tabs they guard.
struct EditorLane {
    platform::AsyncMutex mutex;
    // Counts the holder and the waiters, so a lane that someone is still queued on is not removed.
    int users = 0;
};
QHash<QString, std::shared_ptr<EditorLane>> &editorLanes() {
    static QHash<QString, std::shared_ptr<EditorLane>> lanes;
    return lanes;
}

// What the page reported about itself: the document is not empty, while the thread may be.
struct ReadyEditor {
    QString document;
    QString thread;
};

// One open as its arguments and the window memory decide it, before anything is asked.
struct EditorPlan {
    // Null until planEditorOpen has recognised the editor; set whenever that function returns no
    // refusal.
    const EditorKind *kind = nullptr;
    QString editor;
    QString uid;
    QString docId;
    // The document asked for, else the one the window showed last.
    QString document;
    // Names the window: it is the key in the window memory and is also handed to the browser with
    // the tab request.
    QString identity;
    QString activityId;
    QString title;
    bool newDocument = false;
    QUrl address;
    // Collects the parameters apart from the address, because noteOpenEditors may still replace
    // the one naming the document. _ensureEditor joins the two afterwards.
    QUrlQuery query;
};

QString videoProjectText(const QString &docId) {
    return QStringLiteral("\"") + docId +
           QStringLiteral("\" is a video project (the studio editor), not an image document. Its cover, frames and "
                          "timeline belong to the studio editor: use editor \"studio\" with this doc_id (a new cover "
                          "is its make_cover step). Only for standalone first frames open a NEW image document: "
                          "open_editor(editor: \"image\", new_document: true, preset: \"story\" for 9:16), then "
                          "ask_editor the Image agent on it.");
}

QString signedOutText(const QString &editor) {
    return QStringLiteral("The agent browser is not signed in to Quarnhold: the ") + editor +
           QStringLiteral(" editor was sent to the sign-in page, so it never became available and nothing was created "
                          "in it. Retrying in this turn will not fix it. Report editor_unavailable and stop; the task "
                          "is tried again later, and a person can sign the agent browser in if that keeps happening.");
}

// The 60 seconds are fixed text here, while the wait itself takes editorReadyLimit; change the two
// together.
QString notReadyText(const QString &editor) {
    return QStringLiteral("The ") + editor +
           QStringLiteral(" editor tab is open, but the editor did not become ready within 60 seconds. The same tab is "
                          "retained and will be reused automatically; do not create another project. If it is still "
                          "not ready after that, report editor_unavailable and stop: the task is tried again later.");
}

// The address and window of an open; the refusal when the arguments cannot be opened. The
// video-project check needs the server and is the caller's.
std::optional<QString> planEditorOpen(const Json &arguments, const Json &memory, const QString &uid, EditorPlan &plan) {
    // After a refusal the plan is only partly filled and must not be used.
    plan.editor = editorArgument(arguments);
    plan.kind = editorKindOf(plan.editor);
    if (!plan.kind) return unknownEditorText(plan.editor);
    const QString &editor = plan.editor;
    const bool studioLike = plan.kind->listedAs == QLatin1String("studio");

    plan.address = QUrl(EnvConfig::websiteOrigin() + plan.kind->path);
    // Starts from the query the kind's own path carries: music keeps its mode, giving
    // "mode=music&focus=split".
    plan.query = QUrlQuery(plan.address);
    plan.query.addQueryItem(QStringLiteral("focus"), QStringLiteral("split"));
    // Read from the arguments because plan.docId is not filled yet. An aspect outside the three
    // known ones, or none at all, becomes 16:9: "4:3" is sent as "16:9". Music gets no aspect.
    if (editor == QLatin1String("studio") && json::text(arguments, "doc_id").trimmed().isEmpty()) {
        const QString aspect = json::text(arguments, "aspect").trimmed();
        const bool known = aspect == QLatin1String("16:9") || aspect == QLatin1String("9:16") ||
                           aspect == QLatin1String("1:1");
        plan.query.addQueryItem(QStringLiteral("aspect"), known ? aspect : QStringLiteral("16:9"));
    }

    plan.newDocument = json::isTrue(arguments, "new_document");
    if (plan.newDocument && !json::text(arguments, "doc_id").isEmpty())
        return QStringLiteral("Choose an existing doc_id or new_document, not both.");
    plan.uid = uid;
    plan.docId = json::text(arguments, "doc_id").trimmed();
    plan.activityId = json::text(arguments, "_activity_id").trimmed();
    plan.title = json::text(arguments, "title").trimmed();
    // The title stands in for a missing creation key when the window's identity is formed.
    QString creationKey = json::text(arguments, "_creation_key");
    if (creationKey.isEmpty()) creationKey = plan.title;
    plan.identity = editorWindowIdentity(editor, plan.docId, uid, plan.activityId,
                                         json::text(arguments, "conversation_id").trimmed(), creationKey,
                                         plan.newDocument);

    // An explicit doc_id wins, then the document this window showed last. For a new document the
    // memory is not consulted, so the former one is not reopened. Empty means that nothing is
    // known to open.
    plan.document = plan.docId;
    if (plan.document.isEmpty() && !plan.newDocument) plan.document = editorMemoryText(memory, plan.identity);
    if (!plan.document.isEmpty()) {
        QString docKey = plan.kind->docKey;
        QString docValue = plan.document;
        // Studio and music resume a conversation when one is known. "v1" with the remembered
        // thread "c_legacy_chat_7" gives resume=chat_7, "chat_9" without a thread gives
        // resume=chat_9, and "v1" without a thread stays fromSceneList=v1.
        if (studioLike) {
            const QString thread = editorMemoryText(memory, QStringLiteral("thread:") + editor + QLatin1Char(':') + plan.document);
            if (!thread.isEmpty() || plan.document.startsWith(QStringLiteral("chat_")) ||
                plan.document.startsWith(QStringLiteral("c_legacy_chat_"))) {
                docKey = QStringLiteral("resume");
                docValue = withoutLegacyPrefix(thread.isEmpty() ? plan.document : thread);
            }
        }
        plan.query.addQueryItem(docKey, docValue);
    }
    if (plan.newDocument && !plan.title.isEmpty())
        plan.query.addQueryItem(QStringLiteral("title"), plan.title.left(160));

    const QString src = json::text(arguments, "src").trimmed();
    // Reached for a requested new document and also for a first open with nothing remembered. The
    // preset is checked here alone, so an unknown one does not matter when an existing document or
    // a src is opened.
    if (editor == QLatin1String("image") && plan.document.isEmpty() && src.isEmpty()) {
        const Json *given = json::present(arguments, "preset");
        const QString preset = given ? json::text(given) : QStringLiteral("post");
        static const QStringList presets{QStringLiteral("post"),     QStringLiteral("presentation"),
                                         QStringLiteral("presentation-4-3"), QStringLiteral("carousel"),
                                         QStringLiteral("story"),    QStringLiteral("thumbnail"),
                                         QStringLiteral("poster")};
        if (!presets.contains(preset))
            return QStringLiteral("Unknown image preset. Use post, presentation, presentation-4-3, carousel, story, "
                                  "thumbnail or poster.");
        // These parameters ask the page to create a project, so they are added solely when there
        // is neither a document nor a source image.
        plan.query.addQueryItem(QStringLiteral("new"), preset);
        plan.query.addQueryItem(QStringLiteral("mint"), editorCreationMint(plan.identity, preset, plan.title));
    }
    // A source image belongs to the image editor; for the other editors it is refused and not
    // silently dropped.
    if (!src.isEmpty()) {
        if (editor != QLatin1String("image"))
            return QStringLiteral("src only applies to the image editor. For \"") + editor +
                   QStringLiteral("\", pass doc_id.");
        plan.query.addQueryItem(QStringLiteral("src"), src);
    }
    return std::nullopt;
}

// Whether the window's page is open here already, signed in and showing the document; the
// studio also learns which thread the listed document resumes.
bool noteOpenEditors(const QList<Json> &entries, EditorPlan &plan, const QString &device, bool sameBrowser) {
    // True makes _ensureEditor skip the sign-in handoff, so the conditions are strict: this
    // computer, a document shown, and the browser this window was last opened in. Without a known
    // document any such page of the kind is enough; for a new document none is.
    bool alreadyOpen = false;
    const bool studioLike = plan.kind->listedAs == QLatin1String("studio");
    for (const Json &entry : entries) {
        if (!listedAsKind(entry, *plan.kind)) continue;
        const QString entryDoc = json::text(entry, "doc_id");
        const QString entryThread = json::text(entry, "conversation_id");
        if (!plan.newDocument && json::text(entry, "executor_device") == device &&
            json::isTrue(entry, "has_document") && sameBrowser &&
            (plan.document.isEmpty() || entryDoc == plan.document || sameEditorThread(entryThread, plan.document)))
            alreadyOpen = true;
        // This looks at entries from other computers as well, since the thread of a document is
        // the same wherever it is open. Both parameters are removed first because addQueryItem
        // appends and does not replace. If several entries match, the last one decides.
        if (studioLike && !plan.document.isEmpty() && entryDoc == plan.document && !entryThread.isEmpty()) {
            plan.query.removeAllQueryItems(QStringLiteral("fromSceneList"));
            plan.query.removeAllQueryItems(QStringLiteral("resume"));
            plan.query.addQueryItem(QStringLiteral("resume"), withoutLegacyPrefix(entryThread));
        }
    }
    return alreadyOpen;
}

// A missing service answers in the same shape as a failed listing, so callers need one test. The
// pointer is taken by value to keep the service alive while the request is suspended.
QCoro::Task<Json> listEditorsOnce(std::shared_ptr<EditorServices> services) {
    if (!services || !services->listEditors) co_return Json{{"success", false}};
    auto listing = services->listEditors();
    co_return co_await std::move(listing);
}

struct ReadyWait {
    std::shared_ptr<EditorServices> services;
    const EditorKind *kind = nullptr;
    QString device;
    // The tab ids listed before this open touched the browser; readyEntryOf uses them to tell a
    // page it made from one that was there.
    QSet<QString> tabsBefore;
    // The document the open asked for (or remembered).
    QString document;
    std::chrono::seconds limit;
};

// The first listed page that is this open's: hosted here, with a document, of this editor,
// showing what the tab was opened on.
std::optional<Json> readyEntryOf(const QList<Json> &entries, const ReadyWait &wait, const QString &expectedDoc,
                                 const QString &expectedThread, bool reused) {
    for (const Json &entry : entries) {
        const QString entryDoc = json::text(entry, "doc_id");
        const QString entryThread = json::text(entry, "conversation_id");
        if (!json::isTrue(entry, "has_document") || json::text(entry, "executor_device") != wait.device ||
            !listedAsKind(entry, *wait.kind))
            continue;
        // The expected values come from the tab's own address. An empty one sets no condition, as
        // with a new project whose id is not known yet.
        if (!expectedDoc.isEmpty() && entryDoc != expectedDoc) continue;
        if (!expectedThread.isEmpty() && !sameEditorThread(entryThread, expectedThread)) continue;
        // A new page must be one this open made, not another window's.
        if (!reused && wait.document.isEmpty() && wait.tabsBefore.contains(json::text(entry, "tab_id"))) continue;
        if (!wait.document.isEmpty() && entryDoc != wait.document && !sameEditorThread(entryThread, wait.document))
            continue;
        return entry;
    }
    return std::nullopt;
}

// Polls the listing once a second until the page reports itself with its document; none when
// the listing fails or the time runs out. A page that is ready at once costs one request.
QCoro::Task<std::optional<ReadyEditor>> waitForEditorReady(ReadyWait wait, Json tab) {
    // Image pages name their document as "project", board pages as "board", and studio pages may
    // name a thread as "resume". A page opened with fromSceneList yields neither value and is
    // matched through wait.document.
    const QUrlQuery tabQuery(QUrl(json::text(tab, "url")));
    QString expectedDoc = tabQuery.queryItemValue(QStringLiteral("project"), QUrl::FullyDecoded);
    if (expectedDoc.isEmpty()) expectedDoc = tabQuery.queryItemValue(QStringLiteral("board"), QUrl::FullyDecoded);
    const QString expectedThread = tabQuery.queryItemValue(QStringLiteral("resume"), QUrl::FullyDecoded);
    const bool reused = json::isTrue(tab, "reused");
    // Fixed once before the loop, so the time spent in slow listing requests counts against the
    // limit too.
    const platform::Timestamp deadline = platform::Timestamp::fromMicros(
        platform::now().micros() + std::chrono::duration_cast<platform::Micros>(wait.limit).count());
    while (true) {
        auto listing = listEditorsOnce(wait.services);
        const Json polled = co_await std::move(listing);
        if (json::isFalse(polled, "success")) co_return std::nullopt;
        const std::optional<Json> found = readyEntryOf(listedEditors(polled), wait, expectedDoc, expectedThread, reused);
        // A page may claim a document before it can name it; without an id the wait goes on,
        // because the answer and the memory both need one.
        if (found && !json::text(*found, "doc_id").isEmpty())
            co_return ReadyEditor{json::text(*found, "doc_id"), json::text(*found, "conversation_id")};
        // Checked before the pause so as not to sleep when the time is already up, and again after
        // it so that no further request starts past the deadline.
        if (platform::now() >= deadline) co_return std::nullopt;
        auto pause = platform::sleep(1s);
        co_await std::move(pause);
        if (platform::now() >= deadline) co_return std::nullopt;
    }
}

// Whether the tab shows a page of its own yet: until the navigation commits the browser lists
// the address it was opened on with no title (or the address standing in for one), so a
// redirect to the sign-in page is not visible.
bool tabStillLoading(const Json &target) {
    const QString title = json::text(target, "title");
    if (title.isEmpty()) return true;
    const QUrl url(json::text(target, "url"));
    // Without its scheme an address reads "//host/ai"; dropping the first two characters leaves
    // "host/ai", the form a browser may show in place of a title.
    return title == url.toString() || title == url.toString(QUrl::RemoveScheme).mid(2);
}

// The tab as it stands once its navigation has landed: a busy browser can still be loading
// the opened address when the ready wait ends, and only where it lands shows the sign-in
// wall. Gives up after a short while and answers with what the tab shows then.
QCoro::Task<std::optional<Json>> settledTarget(AgentChrome &chrome, QString tabId, QString browser) {
    // Asks at once and then every 250 ms, so a tab that has already landed costs a single request.
    // The browser object is held by reference and must outlive the coroutine; the ids are copies.
    constexpr auto settleLimit = 10s;
    const platform::Timestamp deadline = platform::Timestamp::fromMicros(
        platform::now().micros() + std::chrono::duration_cast<platform::Micros>(settleLimit).count());
    while (true) {
        auto describing = chrome.describeTarget(tabId, browser);
        std::optional<Json> target = co_await std::move(describing);
        // Three cases end here: the tab no longer exists (an empty answer), it has landed, or the
        // time is up and it is returned as it stands.
        if (!target || !tabStillLoading(*target) || platform::now() >= deadline) co_return target;
        auto pause = platform::sleep(250ms);
        co_await std::move(pause);
    }
}

// Stores the document under the window's identity and under one made from the document itself:
// user "u1", editor "image" and document "p7" give "u1:doc:image:p7". Each has a "browser:"
// partner, which the next open compares with the browser in use.
void rememberEditorDocument(const EditorPlan &plan, const ReadyEditor &ready, const QString &browser) {
    const QString docIdentity = plan.uid + QStringLiteral(":doc:") + plan.editor + QLatin1Char(':') + ready.document;
    Json changes = Json::object();
    changes[toStd(plan.identity)] = toStd(ready.document);
    changes[toStd(QStringLiteral("browser:") + plan.identity)] = toStd(browser);
    changes[toStd(docIdentity)] = toStd(ready.document);
    changes[toStd(QStringLiteral("browser:") + docIdentity)] = toStd(browser);
    // The key must keep the form that planEditorOpen looks up, such as "thread:studio:v1". When no
    // thread is reported, one stored earlier stays.
    if (!ready.thread.isEmpty())
        changes[toStd(QStringLiteral("thread:") + plan.editor + QLatin1Char(':') + ready.document)] = toStd(ready.thread);
    writeEditorMemory(changes);
}

// The document's own address: the opened one without its creation keys or sign-in code,
// naming the document the editor reported.
QString editorDocumentAddress(const EditorPlan &plan, const ReadyEditor &ready) {
    QUrl address = plan.address;
    QUrlQuery query(address);
    // The document parameters go first, since adding the reported one to a query that still has
    // another would name two documents.
    for (const char *dropped : {"new", "title", "src", "board", "project", "resume", "fromSceneList"})
        query.removeAllQueryItems(QString::fromLatin1(dropped));
    // One document parameter is added. A studio page with the thread "c_legacy_chat_7" gets
    // resume=chat_7; without a thread it gets fromSceneList with the document's id.
    if (plan.editor == QLatin1String("board")) query.addQueryItem(QStringLiteral("board"), ready.document);
    else if (plan.editor == QLatin1String("image")) query.addQueryItem(QStringLiteral("project"), ready.document);
    else if (!ready.thread.isEmpty()) query.addQueryItem(QStringLiteral("resume"), withoutLegacyPrefix(ready.thread));
    else query.addQueryItem(QStringLiteral("fromSceneList"), ready.document);
    address.setQuery(query);
    address.setFragment(QString());
    return address.toString(QUrl::FullyEncoded);
}
} // namespace

// Opens with the same key run one after another, others side by side. Document "p7" in the image
// editor gives "image:doc:p7"; an open without a doc_id in conversation "c1" titled "Poster" gives
// "image:new:c1:Poster".
QString DeviceTools::_editorLaneKey(const Json &arguments) {
    const QString editor = editorArgument(arguments);
    const QString doc = json::text(arguments, "doc_id").trimmed();
    if (!doc.isEmpty()) return editor + QStringLiteral(":doc:") + doc;
    return editor + QStringLiteral(":new:") + json::text(arguments, "conversation_id").trimmed() + QLatin1Char(':') +
           json::text(arguments, "title").trimmed();
}

QCoro::Task<DeviceToolResult> DeviceTools::_openEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger) {
    // Taken before the arguments are moved into _ensureEditor, as the lane is looked up again at
    // the end.
    const QString key = _editorLaneKey(arguments);
    auto &lanes = editorLanes();
    std::shared_ptr<EditorLane> lane = lanes.value(key);
    if (!lane) {
        lane = std::make_shared<EditorLane>();
        lanes.insert(key, lane);
    }
    // Goes up before the first await, so that a caller leaving the lane sees this one waiting and
    // keeps it.
    ++lane->users;
    DeviceToolResult result;
    {
        // The guard lives in this inner block, so the lane is unlocked before the count goes down
        // and the lane may be removed.
        auto guard = co_await lane->mutex.lock();
        try {
            auto ensuring = _ensureEditor(std::move(arguments), ledger);
            result = co_await std::move(ensuring);
        } catch (const std::exception &e) {
            // Turned into a result here so that the count below still goes down after an error.
            result = DeviceToolResult::failed(QString::fromUtf8(e.what()));
        }
    }
    // The last one out removes the lane, unless a newer lane took its key meanwhile.
    if (--lane->users == 0 && lanes.value(key) == lane) lanes.remove(key);
    co_return result;
}

// The error becomes the tool's visible text, with the code put in front unless it is there
// already: "no tab" gives "editor_unavailable: no tab". The message, cut to 300 characters, goes
// into the structured failure, which is also left in the mailbox when there is one.
DeviceToolResult DeviceTools::_editorUnavailable(const QString &error, const QString &message,
                                                 const std::shared_ptr<ToolFailureMailbox> &ledger) {
    const Json failure{{"code", "editor_unavailable"}, {"retryable", true}, {"message", toStd(message.left(300))}};
    if (ledger) ledger->putToolFailure(failure);
    const QString text = error.startsWith(QStringLiteral("editor_unavailable"))
                             ? error
                             : QStringLiteral("editor_unavailable: ") + error;
    return DeviceToolResult::failed(text, failure);
}

QCoro::Task<DeviceToolResult> DeviceTools::_ensureEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger) {
    // Read inside the lane, so an earlier open with the same key has already stored its document
    // and this one finds it.
    const Json memory = readEditorMemory();
    EditorPlan plan;
    if (const std::optional<QString> refusal = planEditorOpen(arguments, memory, _signedInUid().value_or(QString()), plan))
        co_return DeviceToolResult::failed(*refusal);
    // Tests just an id the caller gave, not a remembered one, and does so before a tab is touched.
    if (plan.editor == QLatin1String("image") && !plan.docId.isEmpty()) {
        auto checking = isVideoProjectId(plan.docId);
        if (co_await std::move(checking)) co_return DeviceToolResult::failed(videoProjectText(plan.docId));
    }

    // ---- what is open already
    const std::shared_ptr<EditorServices> services = editorServicesInUse();
    std::optional<int> browserOs;
    if (services && services->browserOsPort) {
        auto asking = services->browserOsPort();
        browserOs = co_await std::move(asking);
    }
    // Only the presence of a port matters here. The name must match the one the memory stores for
    // a tab, as the two are compared below.
    const QString expectedBrowser = browserOs ? QStringLiteral("browseros") : QStringLiteral("chrome");
    const QString device = DevicePresence::instance().id();
    auto listing = listEditorsOnce(services);
    const Json before = co_await std::move(listing);
    // A failed listing counts as nothing open.
    const QList<Json> entries = json::isFalse(before, "success") ? QList<Json>() : listedEditors(before);
    QSet<QString> tabsBefore;
    for (const Json &entry : entries) tabsBefore.insert(json::text(entry, "tab_id"));
    // With nothing remembered for this window the names differ, so a first open goes through the
    // sign-in handoff.
    const bool sameBrowser = editorMemoryText(memory, QStringLiteral("browser:") + plan.identity) == expectedBrowser;
    const bool alreadyOpen = noteOpenEditors(entries, plan, device, sameBrowser);
    // Set only now, because noteOpenEditors may have exchanged the document parameter for a
    // conversation.
    plan.address.setQuery(plan.query);

    // ---- sign-in handoff and the tab
    std::optional<BrowserHandoff> handoff;
    if (!alreadyOpen && services && services->browserHandoff) {
        auto minting = services->browserHandoff();
        handoff = co_await std::move(minting);
    }
    QUrl opened = plan.address;
    // The code travels in the fragment, which a browser does not send to the server with the page
    // request. It is put on a copy, so plan.address, from which the document's lasting address is
    // built, does not carry it.
    if (handoff) {
        QUrlQuery fragment;
        fragment.addQueryItem(QStringLiteral("zq_auth"), handoff->code);
        fragment.addQueryItem(QStringLiteral("zq_device"), device);
        opened.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    auto titling = _editorGroupTitle(plan.uid, plan.activityId, plan.editor, plan.title);
    const QString groupTitle = co_await std::move(titling);
    QString avatarName;
    if (services && services->avatarName) {
        auto naming = services->avatarName(arguments);
        avatarName = co_await std::move(naming);
    }
    AgentChrome &chrome = agentChromeInUse();
    AgentChrome::EditorTabRequest request;
    request.address = opened.toString(QUrl::FullyEncoded);
    request.avatarName = avatarName;
    request.handoff = handoff;
    request.identity = plan.identity;
    request.newDocument = plan.newDocument;
    // A refresh is requested only together with a handoff; a page found open and signed in is
    // asked for without one.
    request.refresh = handoff.has_value();
    request.groupTitle = groupTitle;
    auto ensuring = chrome.ensureEditorTab(std::move(request));
    const Json tab = co_await std::move(ensuring);
    // The name is stored with the document after success and compared at the next open, so a
    // missing one needs a definite value.
    QString browser = json::text(tab, "browser");
    if (browser.isEmpty()) browser = QStringLiteral("chrome");
    const QString tabId = json::text(tab, "browser_tab_id");
    if (!json::isTrue(tab, "ok")) {
        const QString tabError = json::text(tab, "error");
        co_return _editorUnavailable(
            tabError.isEmpty() ? QStringLiteral("Cannot ensure editor tab") : tabError,
            QStringLiteral("The ") + plan.editor + QStringLiteral(" editor could not be opened on this computer: ") +
                (tabError.isEmpty() ? QStringLiteral("the agent browser did not accept it") : tabError) +
                QStringLiteral("."),
            ledger);
    }

    ReadyWait wait{services, plan.kind, device, tabsBefore, plan.document, editorReadyLimit};
    auto waiting = waitForEditorReady(std::move(wait), tab);
    const std::optional<ReadyEditor> ready = co_await std::move(waiting);
    // Where the tab landed decides between the two explanations: on the sign-in page a person has
    // to act, otherwise the editor was just slow. A tab that cannot be described counts as slow.
    // Both carry the same code, and the window memory stays as it was.
    if (!ready) {
        auto describing = settledTarget(chrome, tabId, browser);
        const std::optional<Json> target = co_await std::move(describing);
        const bool signedOut = target && AgentChrome::isSignInWall(json::text(*target, "url"));
        co_return signedOut ? _editorUnavailable(signedOutText(plan.editor),
                                                 QStringLiteral("The agent browser is signed out of Quarnhold."), ledger)
                            : _editorUnavailable(notReadyText(plan.editor),
                                                 QStringLiteral("The ") + plan.editor +
                                                     QStringLiteral(" editor did not become ready on this computer."),
                                                 ledger);
    }

    // ---- remember the window's document and bind the tab to it
    rememberEditorDocument(plan, *ready, browser);
    // Success withdraws a failure that an earlier attempt may have left in the mailbox.
    if (ledger) ledger->clearToolFailure();
    const QString docUrl = editorDocumentAddress(plan, *ready);
    auto binding = chrome.bindEditorDocument(browser, tabId, docUrl, plan.identity, opened.toString(QUrl::FullyEncoded));
    co_await std::move(binding);

    Json answer{{"ok", true}, {"editor", toStd(plan.editor)}, {"url", toStd(docUrl)}};
    for (auto it = tab.begin(); it != tab.end(); ++it) answer[it.key()] = it.value();
    // Set after the tab's fields are copied in, so that a field of the same name from the browser
    // cannot replace the document, the ready flag or the note.
    answer["doc_id"] = toStd(ready->document);
    answer["ready"] = true;
    answer["note"] = "Editor window ensured and ready. Address it with doc_id. browser_tab_id is only the browser "
                     "lifecycle handle and must never be passed to editors or ask_editor.";
    co_return DeviceToolResult::success(std::move(answer));
}

// Picks the first label available: series and episode from the activity's card, the card's text,
// the given title, then the editor's own label.
QCoro::Task<QString> DeviceTools::_editorGroupTitle(QString uid, QString activityId, QString editor, QString title) {
    // An id must fit this pattern before it becomes part of a database path: "lp_ab-1" is looked
    // up, while "lp_a/b" is not.
    static const QRegularExpression loopId(QStringLiteral("^lp_[A-Za-z0-9_-]+$"));
    Json card;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid.isEmpty() && loopId.match(activityId).hasMatch() && db) {
        try {
            const platform::cloud::DocumentReference ref = db->collection(QStringLiteral("users"))
                                                               .doc(uid)
                                                               .collection(QStringLiteral("loops"))
                                                               .doc(activityId);
            auto reading = ref.get();
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            if (doc.exists()) card = platform::cloud::toJson(doc.data());
        } catch (const std::exception &) {
            // A card that cannot be read labels nothing.
        }
    }
    const Json *contextValue = json::member(card, "context");
    const Json context = contextValue && contextValue->is_object() ? *contextValue : Json::object();

    QString series = json::text(context, "series_title");
    // Keeps what stands before a long dash: "Night Shift — pilot" becomes "Night Shift".
    if (const int dash = series.indexOf(QStringLiteral("—")); dash >= 0) series = series.left(dash);
    series = series.trimmed();
    const Json *episode = json::present(context, "episode_number");
    // The context's episode number takes precedence over the one on the card itself.
    if (!episode) episode = json::present(card, "episode_number");
    if (!series.isEmpty() && episode && !json::text(episode).isEmpty()) {
        const Json *season = json::present(context, "season_number");
        // Only the series name is cut, so the numbers stay visible. "Night Shift" with episode 4
        // and no season gives "Night Shift · S1E4".
        co_return cutGroupLabel(series, 24) + QStringLiteral(" · S") + (season ? json::text(season) : QStringLiteral("1")) +
            QStringLiteral("E") + json::text(episode);
    }
    if (const QString text = json::text(card, "text").trimmed(); !text.isEmpty()) co_return cutGroupLabel(text, 32);
    if (!title.trimmed().isEmpty()) co_return cutGroupLabel(title.trimmed(), 32);
    // Music gives "Quarnhold · Music"; a name that is not in the table is shown as it is.
    const EditorKind *kind = editorKindOf(editor);
    co_return QStringLiteral("Quarnhold · ") + (kind ? kind->groupLabel : editor);
}

// Leaves the window memory untouched, which is why a later open without a doc_id can return to the
// last document.
QCoro::Task<DeviceToolResult> DeviceTools::_closeEditor(Json arguments) {
    const QString editor = editorArgument(arguments);
    const EditorKind *kind = editorKindOf(editor);
    if (!kind) co_return DeviceToolResult::failed(unknownEditorText(editor));
    auto closing = agentChromeInUse().closeEditorTabs(EnvConfig::websiteOrigin() + kind->path);
    Json closed = co_await std::move(closing);
    if (!json::isTrue(closed, "ok")) {
        const QString error = json::text(closed, "error");
        co_return DeviceToolResult::failed(error.isEmpty() ? QStringLiteral("Could not close the editor.") : error);
    }
    closed["editor"] = toStd(editor);
    closed["note"] = "Editor tabs closed. Its last document is remembered for reopen.";
    co_return DeviceToolResult::success(std::move(closed));
}

// Services set on this object come before the registered ones. The result may be null, so callers
// test it, and each function in it, before use.
std::shared_ptr<EditorServices> DeviceTools::editorServicesInUse() const {
    return editorServices ? editorServices : platform::Registry::instance().tryFind<EditorServices>();
}

// A browser set on this object takes the place of the shared one for both opening and closing.
AgentChrome &DeviceTools::agentChromeInUse() const {
    if (agentChrome) return *agentChrome;
    return *AgentChrome::shared();
}

} // namespace qh
