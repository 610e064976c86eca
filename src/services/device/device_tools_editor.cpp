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
#include "app/cloud/app_cloud.h"
#include "app/config/env_config.h"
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
#include "services/device/agent_chrome.h"
#include "services/device/device_presence.h"
#include "services/device/device_tools.h"
#include "services/device/editor_tab_identity.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// One editor the tools can open or close. key is the word accepted as the editor argument, path
// follows the website origin, docKey is the query parameter that carries a document id, and
// listedAs is the editor name expected in the listing. Two kinds may share a listedAs, so it does
// not identify a kind.
struct EditorKind {
    QString key;
    QString path;
    QString docKey;
    QString listedAs;
    QString groupLabel;
};

// The music path already holds a query, which _ensureEditor parses and extends instead of
// overwriting. studio and music are both listed as "studio", so the listed name alone cannot tell
// them apart.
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

// The pointer leads into the static list, so it stays valid across co_await. An unknown word gives
// null, which opening and closing answer with a failed result before they touch the browser.
const EditorKind *editorKindOf(const QString &editor) {
    for (const EditorKind &kind : editorKinds())
        if (kind.key == editor) return &kind;
    return nullptr;
}

QString unknownEditorText(const QString &editor) {
    return QStringLiteral("Unknown editor \"") + editor + QStringLiteral("\". Use board, image, studio or music.");
}

// Trimmed and lowercased in one place, so " Board" finds the same kind and the same lane as
// "board".
QString editorArgument(const Json &arguments) { return json::text(arguments, "editor").trimmed().toLower(); }

QString withoutLegacyPrefix(const QString &id) {
    static const QString prefix = QStringLiteral("c_legacy_");
    // "c_legacy_chat_4" becomes "chat_4"; an id without the prefix is returned unchanged.
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

// The entry's conversation is the id itself or its old "c_legacy_" name.
bool sameEditorThread(const QString &listed, const QString &id) {
    // Only the listed side may carry the prefix: listed "c_legacy_chat_4" matches id "chat_4", but
    // not the other way round.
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
    // QSaveFile replaces the target only on commit, so a failed write leaves the old memory
    // intact. The exception reaches _openEditor, which turns it into a failed result.
    QSaveFile file(editorMemoryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(dumpJson(memory)) < 0 || !file.commit())
        throw std::runtime_error("could not write " + toStd(editorMemoryPath()) + ": " + toStd(file.errorString()));
}

QString memoryText(const Json &memory, const QString &key) {
    return json::text(memory, toStd(key));
}

// Cut to `limit` characters: the first limit - 1, trailing blanks dropped, then "…".
QString cutLabel(const QString &text, int limit) {
    if (text.size() <= limit) return text;
    // With limit 24, a 30-character text keeps at most 23 characters plus the ellipsis, so the
    // result never exceeds the limit. Dropping trailing blanks can make it shorter.
    QString cut = text.left(limit - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("…");
}

// A missing or non-array "open" gives an empty list, and entries that are not objects are dropped,
// so callers can read fields without checking types.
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
    // Counts the holder of the mutex and those waiting for it; the lane may leave the map only
    // when this is back at zero.
    int users = 0;
};
QHash<QString, std::shared_ptr<EditorLane>> &editorLanes() {
    static QHash<QString, std::shared_ptr<EditorLane>> lanes;
    return lanes;
}

// What the readiness wait found. document is never empty here, while thread may be, and then the
// document id is used in the address instead.
struct ReadyEditor {
    QString document;
    QString thread;
};
} // namespace

// Opens with equal keys run one after another, and others run side by side. A doc_id gives
// "board:doc:b7"; without one, the conversation and title stand in, as in "image:new:c3:Poster".
// Repeating the same request therefore waits for the first and can then find the document it
// remembered.
QString DeviceTools::_editorLaneKey(const Json &arguments) {
    const QString editor = editorArgument(arguments);
    const QString doc = json::text(arguments, "doc_id").trimmed();
    if (!doc.isEmpty()) return editor + QStringLiteral(":doc:") + doc;
    return editor + QStringLiteral(":new:") + json::text(arguments, "conversation_id").trimmed() + QLatin1Char(':') +
           json::text(arguments, "title").trimmed();
}

// Queues the open in its lane and runs _ensureEditor there. The key is worked out first because
// the arguments are moved into the inner call later.
QCoro::Task<DeviceToolResult> DeviceTools::_openEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger) {
    const QString key = _editorLaneKey(arguments);
    auto &lanes = editorLanes();
    std::shared_ptr<EditorLane> lane = lanes.value(key);
    if (!lane) {
        lane = std::make_shared<EditorLane>();
        lanes.insert(key, lane);
    }
    // Counted before waiting for the lock. Otherwise the current holder could finish, see no users
    // and remove the lane while this call still queues on it, and a third call would start a
    // second lane for the same key.
    ++lane->users;
    DeviceToolResult result;
    {
        // The guard lives in this inner scope so that the mutex is released before the count is
        // lowered and the lane possibly dropped.
        auto guard = co_await lane->mutex.lock();
        try {
            auto ensuring = _ensureEditor(std::move(arguments), ledger);
            result = co_await std::move(ensuring);
        } catch (const std::exception &e) {
            // An exception becomes a plain failed result without a typed failure, so the count
            // below is lowered on this path too.
            result = DeviceToolResult::failed(QString::fromUtf8(e.what()));
        }
    }
    // The last one out removes the lane, unless a newer lane took its key meanwhile.
    if (--lane->users == 0 && lanes.value(key) == lane) lanes.remove(key);
    co_return result;
}

// Builds the typed, retryable failure and reports it twice: in the result and, when a mailbox was
// passed, in the ledger. error is the full text of the result, while message is the shorter
// wording, cut to 300 characters.
DeviceToolResult DeviceTools::_editorUnavailable(const QString &error, const QString &message,
                                                 const std::shared_ptr<ToolFailureMailbox> &ledger) {
    const Json failure{{"code", "editor_unavailable"}, {"retryable", true}, {"message", toStd(message.left(300))}};
    if (ledger) ledger->putToolFailure(failure);
    // The text starts with the code exactly once: "Cannot ensure editor tab" gains the prefix, and
    // a text that already begins with it is kept as it is.
    const QString text = error.startsWith(QStringLiteral("editor_unavailable"))
                             ? error
                             : QStringLiteral("editor_unavailable: ") + error;
    return DeviceToolResult::failed(text, failure);
}

// Works in a fixed order: check the arguments, settle which document is meant, build the address,
// ask what is open, get a sign-in handoff if needed, ensure the tab, wait until the listing shows
// the page, then store the document and bind the tab. Memory is written only after readiness, so
// an open that never became ready leaves no record behind. It must run inside the lane that
// _openEditor holds.
QCoro::Task<DeviceToolResult> DeviceTools::_ensureEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger) {
    // ---- the arguments, checked before the browser or the server is touched
    const QString editor = editorArgument(arguments);
    const EditorKind *kind = editorKindOf(editor);
    if (!kind) co_return DeviceToolResult::failed(unknownEditorText(editor));
    const bool studioLike = kind->listedAs == QLatin1String("studio");

    QUrl address(EnvConfig::websiteOrigin() + kind->path);
    // Starting from the address keeps a query that is part of the path, so music ends up with both
    // mode=music and focus=split.
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("focus"), QStringLiteral("split"));
    if (editor == QLatin1String("studio") && json::text(arguments, "doc_id").trimmed().isEmpty()) {
        const QString aspect = json::text(arguments, "aspect").trimmed();
        // An aspect outside these three, or none at all, becomes 16:9; "4:3" is not refused.
        const bool known = aspect == QLatin1String("16:9") || aspect == QLatin1String("9:16") ||
                           aspect == QLatin1String("1:1");
        query.addQueryItem(QStringLiteral("aspect"), known ? aspect : QStringLiteral("16:9"));
    }

    const Json memory = readEditorMemory();
    const bool newDocument = json::isTrue(arguments, "new_document");
    // The two arguments contradict each other: one names a document to return to, the other asks
    // for a fresh one.
    if (newDocument && !json::text(arguments, "doc_id").isEmpty())
        co_return DeviceToolResult::failed(QStringLiteral("Choose an existing doc_id or new_document, not both."));

    const QString uid = _signedInUid().value_or(QString());
    const QString docId = json::text(arguments, "doc_id").trimmed();
    if (editor == QLatin1String("image") && !docId.isEmpty()) {
        // isVideoProjectId also answers false when nobody is signed in or the read fails, so in
        // those cases the image editor is still opened with the given id.
        auto checking = isVideoProjectId(docId);
        if (co_await std::move(checking))
            co_return DeviceToolResult::failed(
                QStringLiteral("\"") + docId +
                QStringLiteral("\" is a video project (the studio editor), not an image document. Its cover, frames "
                               "and timeline belong to the studio editor: use editor \"studio\" with this doc_id (a new "
                               "cover is its make_cover step). Only for standalone first frames open a NEW image "
                               "document: open_editor(editor: \"image\", new_document: true, preset: \"story\" for "
                               "9:16), then ask_editor the Image agent on it."));
    }

    const QString activityId = json::text(arguments, "_activity_id").trimmed();
    const QString conversation = json::text(arguments, "conversation_id").trimmed();
    const QString title = json::text(arguments, "title").trimmed();
    QString creationKey = json::text(arguments, "_creation_key");
    if (creationKey.isEmpty()) creationKey = title;
    // The identity names this editor window across calls. It is the memory key for the window's
    // document and browser, and it also goes to the creation mint, the tab request and the final
    // binding, so all of them must use this one value.
    const QString identity =
        editorWindowIdentity(editor, docId, uid, activityId, conversation, creationKey, newDocument);

    // An explicit doc_id wins, then the document remembered for this identity. If it stays empty,
    // the page has no known document, and the readiness wait then refuses tabs that were listed
    // before, unless the browser reports a reused one.
    QString document = docId;
    if (document.isEmpty() && !newDocument) document = memoryText(memory, identity);

    if (!document.isEmpty()) {
        QString docKey = kind->docKey;
        QString docValue = document;
        if (studioLike) {
            // Studio and music documents open through their conversation when one is known, or
            // when the id itself looks like one. Document "p1" with remembered thread
            // "c_legacy_chat_4" gives resume=chat_4; "p1" without a thread gives fromSceneList=p1.
            const QString thread = memoryText(memory, QStringLiteral("thread:") + editor + QLatin1Char(':') + document);
            if (!thread.isEmpty() || document.startsWith(QStringLiteral("chat_")) ||
                document.startsWith(QStringLiteral("c_legacy_chat_"))) {
                docKey = QStringLiteral("resume");
                docValue = withoutLegacyPrefix(thread.isEmpty() ? document : thread);
            }
        }
        query.addQueryItem(docKey, docValue);
    }
    if (newDocument && !title.isEmpty()) query.addQueryItem(QStringLiteral("title"), title.left(160));

    const QString src = json::text(arguments, "src").trimmed();
    // Only an image page with neither a document nor a source picture needs a preset. A missing
    // preset means "post", and an unlisted one fails before any tab is touched.
    if (editor == QLatin1String("image") && document.isEmpty() && src.isEmpty()) {
        const Json *given = json::present(arguments, "preset");
        const QString preset = given ? json::text(given) : QStringLiteral("post");
        static const QStringList presets{QStringLiteral("post"),     QStringLiteral("presentation"),
                                         QStringLiteral("presentation-4-3"), QStringLiteral("carousel"),
                                         QStringLiteral("story"),    QStringLiteral("thumbnail"),
                                         QStringLiteral("poster")};
        if (!presets.contains(preset))
            co_return DeviceToolResult::failed(QStringLiteral(
                "Unknown image preset. Use post, presentation, presentation-4-3, carousel, story, thumbnail or poster."));
        query.addQueryItem(QStringLiteral("new"), preset);
        query.addQueryItem(QStringLiteral("mint"), editorCreationMint(identity, preset, title));
    }
    if (!src.isEmpty()) {
        if (editor != QLatin1String("image"))
            co_return DeviceToolResult::failed(QStringLiteral("src only applies to the image editor. For \"") + editor +
                                               QStringLiteral("\", pass doc_id."));
        query.addQueryItem(QStringLiteral("src"), src);
    }

    // ---- what is open already
    const std::shared_ptr<EditorServices> services = editorServicesInUse();
    // Only the presence of a port matters here. It tells which browser name to expect in memory
    // when judging whether a window is still open there.
    std::optional<int> browserOs;
    if (services && services->browserOsPort) {
        auto asking = services->browserOsPort();
        browserOs = co_await std::move(asking);
    }
    const QString expectedBrowser = browserOs ? QStringLiteral("browseros") : QStringLiteral("chrome");
    const QString device = DevicePresence::instance().id();

    Json listing = Json::object();
    if (services && services->listEditors) {
        auto listingCall = services->listEditors();
        listing = co_await std::move(listingCall);
    }
    QSet<QString> tabsBefore;
    bool alreadyOpen = false;
    // A listing marked unsuccessful counts as empty, so nothing is taken as already open and a
    // handoff is requested where that service exists.
    const QList<Json> entries = json::isFalse(listing, "success") ? QList<Json>() : listedEditors(listing);
    for (const Json &entry : entries) {
        tabsBefore.insert(json::text(entry, "tab_id"));
        if (!listedAsKind(entry, *kind)) continue;
        const QString entryDoc = json::text(entry, "doc_id");
        const QString entryThread = json::text(entry, "conversation_id");
        // The window counts as open only when it is hosted on this device, has a document, was
        // last recorded in the browser now expected, and shows the wanted document, if one is
        // known. The flag only skips the sign-in handoff; the tab is still ensured below.
        if (!newDocument && json::text(entry, "executor_device") == device && json::isTrue(entry, "has_document") &&
            memoryText(memory, QStringLiteral("browser:") + identity) == expectedBrowser &&
            (document.isEmpty() || entryDoc == document || sameEditorThread(entryThread, document)))
            alreadyOpen = true;
        // The studio resumes the document's own thread when the listing knows it.
        if (studioLike && !document.isEmpty() && entryDoc == document && !entryThread.isEmpty()) {
            // Both parameters are removed first so that the address names the document once, by
            // the listed thread, whatever was chosen from memory above.
            query.removeAllQueryItems(QStringLiteral("fromSceneList"));
            query.removeAllQueryItems(QStringLiteral("resume"));
            query.addQueryItem(QStringLiteral("resume"), withoutLegacyPrefix(entryThread));
        }
    }
    address.setQuery(query);

    // ---- sign-in handoff and the tab
    std::optional<BrowserHandoff> handoff;
    // A page already open on this device needs no new sign-in code, so none is minted for it.
    if (!alreadyOpen && services && services->browserHandoff) {
        auto minting = services->browserHandoff();
        handoff = co_await std::move(minting);
    }
    QUrl opened = address;
    // The code goes into the fragment, which browsers do not send in the page request. It is added
    // to a copy: address stays without it and later becomes the base of the document URL.
    if (handoff) {
        QUrlQuery fragment;
        fragment.addQueryItem(QStringLiteral("zq_auth"), handoff->code);
        fragment.addQueryItem(QStringLiteral("zq_device"), device);
        opened.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    }

    auto titling = _editorGroupTitle(uid, activityId, editor, title);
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
    request.identity = identity;
    request.newDocument = newDocument;
    // A refresh is requested only together with a handoff, since a tab that merely kept its old
    // page would not load the address carrying the new code.
    request.refresh = handoff.has_value();
    request.groupTitle = groupTitle;
    auto ensuring = chrome.ensureEditorTab(std::move(request));
    const Json tab = co_await std::move(ensuring);
    QString browser = json::text(tab, "browser");
    if (browser.isEmpty()) browser = QStringLiteral("chrome");
    const QString tabId = json::text(tab, "browser_tab_id");

    if (!json::isTrue(tab, "ok")) {
        const QString tabError = json::text(tab, "error");
        co_return _editorUnavailable(
            tabError.isEmpty() ? QStringLiteral("Cannot ensure editor tab") : tabError,
            QStringLiteral("The ") + editor + QStringLiteral(" editor could not be opened on this computer: ") +
                (tabError.isEmpty() ? QStringLiteral("the agent browser did not accept it") : tabError) +
                QStringLiteral("."),
            ledger);
    }

    // ---- readiness: the server lists the page with its document, hosted here
    const QUrlQuery tabQuery(QUrl(json::text(tab, "url")));
    // The expected ids come from the URL the browser reports, not from the one requested, because
    // a reused tab may hold another document. An image page is matched by project, a board by
    // board, and a resumed studio page by its thread. An id that is absent sets no condition.
    QString expectedDoc = tabQuery.queryItemValue(QStringLiteral("project"), QUrl::FullyDecoded);
    if (expectedDoc.isEmpty()) expectedDoc = tabQuery.queryItemValue(QStringLiteral("board"), QUrl::FullyDecoded);
    const QString expectedThread = tabQuery.queryItemValue(QStringLiteral("resume"), QUrl::FullyDecoded);
    const bool reused = json::isTrue(tab, "reused");

    std::optional<ReadyEditor> ready;
    const platform::Timestamp deadline = platform::Timestamp::fromMicros(
        platform::now().micros() + std::chrono::duration_cast<platform::Micros>(editorReadyLimit).count());
    while (true) {
        Json polled = Json{{"success", false}};
        if (services && services->listEditors) {
            auto polling = services->listEditors();
            polled = co_await std::move(polling);
        }
        // Without a usable listing, readiness cannot be confirmed, so the wait ends at once
        // instead of running to the deadline.
        if (json::isFalse(polled, "success") || !services || !services->listEditors) break;
        std::optional<Json> found;
        for (const Json &entry : listedEditors(polled)) {
            const QString entryDoc = json::text(entry, "doc_id");
            const QString entryThread = json::text(entry, "conversation_id");
            // A page counts only once it has a document, is hosted on this device and is of the
            // requested kind; the same document open on another computer does not satisfy the
            // wait.
            if (!json::isTrue(entry, "has_document") || json::text(entry, "executor_device") != device ||
                !listedAsKind(entry, *kind))
                continue;
            if (!expectedDoc.isEmpty() && entryDoc != expectedDoc) continue;
            if (!expectedThread.isEmpty() && !sameEditorThread(entryThread, expectedThread)) continue;
            // A new page must be one this open made, not another window's.
            if (!reused && document.isEmpty() && tabsBefore.contains(json::text(entry, "tab_id"))) continue;
            if (!document.isEmpty() && entryDoc != document && !sameEditorThread(entryThread, document)) continue;
            found = entry;
            break;
        }
        // An entry can match while its doc_id is still blank. The loop then keeps polling, because
        // the memory and the answer below need a real id.
        if (found && !json::text(*found, "doc_id").isEmpty()) {
            ready = ReadyEditor{json::text(*found, "doc_id"), json::text(*found, "conversation_id")};
            break;
        }
        if (platform::now() >= deadline) break;
        auto pause = platform::sleep(1s);
        co_await std::move(pause);
        // Checked again after the pause so that no poll starts past the deadline: a poll ending
        // 0.4 s before it sleeps one second and then stops.
        if (platform::now() >= deadline) break;
    }

    if (!ready) {
        // The tab's current URL separates two causes: a page sent to the sign-in wall needs a
        // person, while any other page may just be slow and keeps its tab for the next try.
        auto describing = chrome.describeTarget(tabId, browser);
        const std::optional<Json> target = co_await std::move(describing);
        if (target && AgentChrome::isSignInWall(json::text(*target, "url")))
            co_return _editorUnavailable(
                QStringLiteral("The agent browser is not signed in to Quarnhold: the ") + editor +
                    QStringLiteral(" editor was sent to the sign-in page, so it never became available and nothing was "
                                   "created in it. Retrying in this turn will not fix it. Report editor_unavailable and "
                                   "stop; the task is tried again later, and a person can sign the agent browser in if "
                                   "that keeps happening."),
                QStringLiteral("The agent browser is signed out of Quarnhold."), ledger);
        co_return _editorUnavailable(
            QStringLiteral("The ") + editor +
                QStringLiteral(" editor tab is open, but the editor did not become ready within 60 seconds. The same "
                               "tab is retained and will be reused automatically; do not create another project. If it "
                               "is still not ready after that, report editor_unavailable and stop: the task is tried "
                               "again later."),
            QStringLiteral("The ") + editor + QStringLiteral(" editor did not become ready on this computer."), ledger);
    }

    // ---- remember the window's document and bind the tab to it
    Json changes = Json::object();
    // The document is stored twice, under the identity of this request and under its own id, such
    // as "u1:doc:board:b7". A window opened by title is thus also recorded by its document.
    const QString docIdentity = uid + QStringLiteral(":doc:") + editor + QLatin1Char(':') + ready->document;
    changes[toStd(identity)] = toStd(ready->document);
    changes[toStd(QStringLiteral("browser:") + identity)] = toStd(browser);
    changes[toStd(docIdentity)] = toStd(ready->document);
    changes[toStd(QStringLiteral("browser:") + docIdentity)] = toStd(browser);
    // Written only when the listing gave a thread, so an empty one does not erase a thread
    // remembered earlier.
    if (!ready->thread.isEmpty())
        changes[toStd(QStringLiteral("thread:") + editor + QLatin1Char(':') + ready->document)] = toStd(ready->thread);
    writeEditorMemory(changes);

    // Reached only after the memory was written, so a failure put in the mailbox by an earlier
    // attempt stays there until an open gets this far.
    if (ledger) ledger->clearToolFailure();
    QUrl docAddress = address;
    QUrlQuery docQuery(docAddress);
    // Drops what described the creation or an earlier choice of document, then adds one parameter
    // for the document that is really open: "focus=split&title=Plan" becomes
    // "focus=split&board=b7". Parameters such as mode=music stay.
    for (const char *dropped : {"new", "title", "src", "board", "project", "resume", "fromSceneList"})
        docQuery.removeAllQueryItems(QString::fromLatin1(dropped));
    if (editor == QLatin1String("board")) docQuery.addQueryItem(QStringLiteral("board"), ready->document);
    else if (editor == QLatin1String("image")) docQuery.addQueryItem(QStringLiteral("project"), ready->document);
    else if (!ready->thread.isEmpty())
        docQuery.addQueryItem(QStringLiteral("resume"), withoutLegacyPrefix(ready->thread));
    else docQuery.addQueryItem(QStringLiteral("fromSceneList"), ready->document);
    docAddress.setQuery(docQuery);
    docAddress.setFragment(QString());
    const QString docUrl = docAddress.toString(QUrl::FullyEncoded);
    auto binding = chrome.bindEditorDocument(browser, tabId, docUrl, identity, opened.toString(QUrl::FullyEncoded));
    co_await std::move(binding);

    Json answer{{"ok", true}, {"editor", toStd(editor)}, {"url", toStd(docUrl)}};
    // The tab's fields are laid over the first three, and doc_id, ready and note are set
    // afterwards so that the browser's map cannot replace them.
    for (auto it = tab.begin(); it != tab.end(); ++it) answer[it.key()] = it.value();
    answer["doc_id"] = toStd(ready->document);
    answer["ready"] = true;
    answer["note"] = "Editor window ensured and ready. Address it with doc_id. browser_tab_id is only the browser "
                     "lifecycle handle and must never be passed to editors or ask_editor.";
    co_return DeviceToolResult::success(std::move(answer));
}

// Picks the tab group's label from the most specific source available: series and episode, the
// loop card's text, the given title, then the editor's own label.
QCoro::Task<QString> DeviceTools::_editorGroupTitle(QString uid, QString activityId, QString editor, QString title) {
    static const QRegularExpression loopId(QStringLiteral("^lp_[A-Za-z0-9_-]+$"));
    Json card;
    platform::cloud::CloudDb *db = AppCloud::db();
    // The card is read only for a signed-in person and an activity id like "lp_a1"; other
    // activities go straight to the title.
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
    // Only the part before the first em dash is kept: "Night Shift — Pilot" with episode 4 and no
    // season gives "Night Shift · S1E4".
    if (const int dash = series.indexOf(QStringLiteral("—")); dash >= 0) series = series.left(dash);
    series = series.trimmed();
    const Json *episode = json::present(context, "episode_number");
    // The context's episode number wins over the card's own. Without an episode the series title
    // is not used at all, and the card's text is tried next.
    if (!episode) episode = json::present(card, "episode_number");
    if (!series.isEmpty() && episode && !json::text(episode).isEmpty()) {
        const Json *season = json::present(context, "season_number");
        co_return cutLabel(series, 24) + QStringLiteral(" · S") + (season ? json::text(season) : QStringLiteral("1")) +
            QStringLiteral("E") + json::text(episode);
    }
    if (const QString text = json::text(card, "text").trimmed(); !text.isEmpty()) co_return cutLabel(text, 32);
    if (!title.trimmed().isEmpty()) co_return cutLabel(title.trimmed(), 32);
    const EditorKind *kind = editorKindOf(editor);
    co_return QStringLiteral("Quarnhold · ") + (kind ? kind->groupLabel : editor);
}

QCoro::Task<DeviceToolResult> DeviceTools::_closeEditor(Json arguments) {
    const QString editor = editorArgument(arguments);
    const EditorKind *kind = editorKindOf(editor);
    if (!kind) co_return DeviceToolResult::failed(unknownEditorText(editor));
    // Takes the kind's whole path, so for music the query is part of the address handed over. The
    // memory file is not touched, which is why a later open can return to the same document.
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

// Services set on this object win over the registered ones. The result may be null, and single
// services may be unset, so callers check both before a call. The shared pointer keeps the
// services alive while an open is suspended.
std::shared_ptr<EditorServices> DeviceTools::editorServicesInUse() const {
    return editorServices ? editorServices : platform::Registry::instance().tryFind<EditorServices>();
}

// _ensureEditor holds this reference over several co_awaits, so a browser set on this object must
// stay alive until the open has finished.
AgentChrome &DeviceTools::agentChromeInUse() const {
    if (agentChrome) return *agentChrome;
    return *AgentChrome::shared();
}

} // namespace qh
