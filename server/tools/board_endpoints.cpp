/*
 * Keeps research boards for the agent: merges markdown into a board's research note, reads boards
 * back within a size budget and finds them again by their words. A board is a document under the
 * person's boards, its notes lie one level deeper, and its research_note_id names the note that
 * researchBoard merges into. The "## " lines are the shared structure: merging matches sections by
 * them, and replies list them as headings. recallRecentWork gives the board ids that the other two
 * calls accept. The routes wrap the three calls for HTTP, and bad arguments come back as ordinary
 * replies with success false.
 */
#include "server/tools/board_endpoints.h"

#include <QUuid>
#include <algorithm>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/tools/recall_index.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::DocPtr;
using platform::cloud::detail::Mutation;

// The error sits under "result", the same place where boardDone puts "data", so a caller looks in
// one spot for both.
Json boardFail(const QString &error) { return Json{{"success", false}, {"result", {{"error", toStd(error)}}}}; }
Json boardDone(Json data) { return Json{{"success", true}, {"result", {{"data", std::move(data)}}}}; }

// recallRecentWork compares these stamps as text. That gives time order because they share one UTC
// form with a fixed number of fraction digits.
std::string boardNow() { return toStd(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Millis)); }

QString boardsPath(const QString &uid) { return QStringLiteral("users/%1/boards").arg(uid); }
QString boardDocumentsPath(const QString &uid, const QString &board) { return boardsPath(uid) + u'/' + board + QStringLiteral("/documents"); }

// Used for note ids as well as board ids, since both become a segment of a document path.
bool isBoardId(const QString &id) { return !id.isEmpty() && platform::cloud::detail::ResourcePath::checkId(id).isEmpty(); }

struct BoardSection {
    QString heading;  // the "## " line's text, empty for what comes before the first
    QString body;
};

// The list always has at least one element: index 0 holds the text before the first heading, even
// when there is none, and the headed sections start at index 1. The other helpers rely on this. A
// "### " line does not match "## " and stays in the body of its section.
QList<BoardSection> boardSections(const QString &markdown) {
    QList<BoardSection> out{{QString(), QString()}};
    // Windows line ends are turned into plain ones first, so no carriage return is left at the end
    // of a body line.
    for (const QString &line : QString(markdown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n')) {
        if (line.startsWith(QLatin1String("## "))) {
            out.push_back({line.mid(3).trimmed(), QString()});
            continue;
        }
        out.last().body += line + u'\n';
    }
    return out;
}

bool isSourcesSection(const BoardSection &s) { return s.heading.compare(QLatin1String("Sources"), Qt::CaseInsensitive) == 0; }

// Puts sections back in one uniform form, with bodies trimmed and a blank line between sections,
// so repeated merges do not pile up empty lines. An empty opening adds nothing: a lone section "A"
// with body "x\n" gives "## A\nx". The list must not be empty.
QString joinedSections(const QList<BoardSection> &sections) {
    QString out = sections.first().body.trimmed();
    for (qsizetype i = 1; i < sections.size(); ++i) {
        if (!out.isEmpty()) out += QStringLiteral("\n\n");
        out += QStringLiteral("## ") + sections[i].heading;
        const QString body = sections[i].body.trimmed();
        if (!body.isEmpty()) out += u'\n' + body;
    }
    return out;
}

struct BoardDoc {
    QString id;
    Json data;
};

std::vector<BoardDoc> boardsOf(platform::cloud::detail::DbCore &db, const QString &uid) {
    const QString prefix = boardsPath(uid);
    std::vector<BoardDoc> out;
    for (const DocPtr &doc : db.adminDump(prefix)) {
        // Keeps direct children of the prefix. A board's own documents have paths that start the
        // same way but lie deeper, and would otherwise be counted as boards.
        if (platform::cloud::detail::parentOf(doc->path) != prefix) continue;
        out.push_back({platform::cloud::detail::lastSegment(doc->path), doc->data.toJson()});
    }
    return out;
}

std::vector<BoardDoc> boardDocuments(platform::cloud::detail::DbCore &db, const QString &uid, const QString &board) {
    const QString prefix = boardDocumentsPath(uid, board);
    std::vector<BoardDoc> out;
    for (const DocPtr &doc : db.adminDump(prefix))
        if (platform::cloud::detail::parentOf(doc->path) == prefix)
            out.push_back({platform::cloud::detail::lastSegment(doc->path), doc->data.toJson()});
    return out;
}

QStringList boardHeadings(const QString &markdown) {
    QStringList out;
    const QList<BoardSection> sections = boardSections(markdown);
    // Starts at 1 because section 0 is the opening text, which has no heading.
    for (qsizetype i = 1; i < sections.size(); ++i) out << sections[i].heading;
    return out;
}

} // namespace

// Sections that the update does not mention stay as they are, and no section is ever removed: a
// heading sent with nothing below it empties that section but keeps its heading. For example,
// stored "Plan" and "Sources" with an update holding "Costs" gives "Plan", "Costs", "Sources".
QString BoardEndpoints::mergeMarkdown(const QString &stored, const QString &update) {
    // Even a first text goes through the split and join, so it is stored in the same uniform form
    // as later merges.
    if (stored.trimmed().isEmpty()) return joinedSections(boardSections(update));
    QList<BoardSection> sections = boardSections(stored);
    const QList<BoardSection> changes = boardSections(update);
    // An update that begins directly with a heading leaves the stored opening text alone.
    if (!changes.first().body.trimmed().isEmpty()) sections.first().body = changes.first().body;
    for (qsizetype i = 1; i < changes.size(); ++i) {
        const BoardSection &change = changes[i];
        // The search skips section 0, whose heading is empty, so a bare "## " line in the update
        // cannot match the opening text. Case is ignored, and on a match the stored spelling of
        // the heading stays.
        auto same = std::find_if(sections.begin() + 1, sections.end(), [&](const BoardSection &s) {
            return s.heading.compare(change.heading, Qt::CaseInsensitive) == 0;
        });
        if (same != sections.end() && isSourcesSection(change)) {
            // Sources are added to, not replaced, so references behind untouched sections are not
            // lost. Lines are compared after trimming: stored "- a", "- b" with update "- b", "-
            // c" gives "- a", "- b", "- c".
            QStringList lines = same->body.split(u'\n', Qt::SkipEmptyParts);
            for (QString &l : lines) l = l.trimmed();
            for (const QString &line : change.body.split(u'\n', Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty() && !lines.contains(line.trimmed())) lines << line.trimmed();
            same->body = lines.join(u'\n');
        } else if (same != sections.end()) {
            same->body = change.body;
        } else {
            // A new section goes in front of Sources, which keeps the sources last; without a
            // Sources section it goes to the end. The insert can move the list's storage, so the
            // positions are looked up anew for each change.
            auto sources = std::find_if(sections.begin() + 1, sections.end(), isSourcesSection);
            if (isSourcesSection(change)) sources = sections.end();
            sections.insert(sources, change);
        }
    }
    return joinedSections(sections);
}

// Nothing is stored until the single write near the end, so a refusal on the way leaves the board
// and its note as they were.
Json BoardEndpoints::researchBoard(ServerContext &context, const QString &uid, const Json &arguments, const QString &conversationId) {
    const QString markdown = json::string(arguments, "markdown").trimmed();
    if (markdown.isEmpty()) return boardFail(QStringLiteral("Send the document as markdown."));
    // Limits one call; the size of the merged document is checked separately after merging.
    if (markdown.size() > MostMarkdownChars)
        return boardFail(QStringLiteral("The markdown is too long (at most %1 characters a call).").arg(MostMarkdownChars));
    // Used when a board is created. An existing board keeps its title whatever is sent here.
    const QString title = json::string(arguments, "title").trimmed().left(MostTitleChars);
    const QString question = json::string(arguments, "question").trimmed().left(2000);
    const QString askedId = json::string(arguments, "board_id").trimmed();
    auto &db = context.adminDb();
    const std::string now = boardNow();

    // Which board: the one named, else this chat's own, else a new one.
    QString boardId;
    Json board;
    // A named board wins over new_board and over the chat's own board, and an unknown id is
    // refused rather than created.
    if (!askedId.isEmpty()) {
        if (!isBoardId(askedId)) return boardFail(QStringLiteral("That is not a board id. Find it with recall_recent_work."));
        const auto stored = db.adminRead(boardsPath(uid) + u'/' + askedId);
        if (!stored) return boardFail(QStringLiteral("There is no board %1. Find it with recall_recent_work.").arg(askedId));
        boardId = askedId;
        board = stored->data.toJson();
    } else if (!json::isTrue(arguments, "new_board") && !conversationId.isEmpty()) {
        for (const BoardDoc &b : boardsOf(db, uid))
            if (json::string(b.data, "conversation_id") == conversationId) {
                boardId = b.id;
                board = b.data;
            }
    }
    // Fixed here, before a new id is assigned, because the reply later needs to know whether the
    // board was started or updated.
    const bool created = boardId.isEmpty();
    if (created) {
        // The limit holds for new boards only, so a person who has reached it can still update the
        // ones they have.
        if (int(boardsOf(db, uid).size()) >= MostBoards)
            return boardFail(QStringLiteral("You have %1 boards; remove some before making another.").arg(MostBoards));
        boardId = QStringLiteral("brd_") + QUuid::createUuid().toString(QUuid::Id128);
        board = Json{{"id", toStd(boardId)}, {"kind", "board"}, {"title", toStd(title.isEmpty() ? QStringLiteral("Research") : title)},
                     {"created_at", now}};
        // The chat is tied to the board at creation only. Updating a board by its id from another
        // chat does not move it to that chat.
        if (!conversationId.isEmpty()) board["conversation_id"] = toStd(conversationId);
    }
    // A call without a question keeps the stored one.
    if (!question.isEmpty()) board["question"] = toStd(question);
    board["updated_at"] = now;

    QString noteId = json::string(board, "research_note_id");
    QString stored;
    // If the board names a note that no longer exists, stored stays empty and the note is written
    // again under the same id, holding just this update.
    if (isBoardId(noteId)) {
        if (const auto doc = db.adminRead(boardDocumentsPath(uid, boardId) + u'/' + noteId))
            stored = json::string(doc->data.toJson(), "markdown");
    } else {
        noteId = QStringLiteral("doc_") + QUuid::createUuid().toString(QUuid::Id128);
        board["research_note_id"] = toStd(noteId);
    }
    const QString merged = mergeMarkdown(stored, markdown);
    // Checked on the merged text, since many small calls can add up to more than one call may
    // send.
    if (merged.size() > MostDocumentChars)
        return boardFail(QStringLiteral("The board's document would pass %1 characters; shorten sections instead of adding.").arg(MostDocumentChars));
    const QString boardTitle = json::string(board, "title");
    Json document{{"id", toStd(noteId)}, {"title", toStd(boardTitle)}, {"kind", "research"},
                  {"markdown", toStd(merged)}, {"updated_at", now}};
    // Board and note go in one adminWrite call because they depend on each other: the board holds
    // the note's id, and the note repeats the board's title.
    db.adminWrite({Mutation::set(boardsPath(uid) + u'/' + boardId, CloudMap::fromJson(board), false),
                   Mutation::set(boardDocumentsPath(uid, boardId) + u'/' + noteId, CloudMap::fromJson(document), false)});
    Json headings = Json::array();
    for (const QString &h : boardHeadings(merged)) headings.push_back(toStd(h));
    // Written at once: the thread's step reads "On the board · <title>".
    return boardDone(Json{{"board_id", toStd(boardId)}, {"note_id", toStd(noteId)}, {"title", toStd(boardTitle)},
                     {"state", "written"}, {"created", created}, {"sections", std::move(headings)}, {"chars", merged.size()},
                     {"say", toStd((created ? QStringLiteral("Started the board \"%1\".") : QStringLiteral("Updated the board \"%1\"."))
                                       .arg(boardTitle))}});
}

// Without noteId or documents the reply lists each document's id, title, length and headings but
// no text, so a caller can first look and then ask for one note.
Json BoardEndpoints::readBoard(ServerContext &context, const QString &uid, const Json &arguments) {
    const QString boardId = json::firstText(arguments, {"boardId", "board_id"}).trimmed();
    if (!isBoardId(boardId)) return boardFail(QStringLiteral("Say which board: boardId, from recall_recent_work."));
    auto &db = context.adminDb();
    const auto stored = db.adminRead(boardsPath(uid) + u'/' + boardId);
    if (!stored) return boardFail(QStringLiteral("There is no board %1. Find it with recall_recent_work.").arg(boardId));
    const Json board = stored->data.toJson();
    // Requests outside the range are moved to its nearest end: a budget of 50 becomes 500.
    const qint64 budget = std::clamp<qint64>(json::intOr(json::member(arguments, "budget"), DefaultReadBudget), 500, 200000);
    const QString sheetId = json::firstText(arguments, {"sheetId", "sheet_id"}).trimmed();
    if (!sheetId.isEmpty()) return boardFail(QStringLiteral("This board has no sheet %1: it holds only documents.").arg(sheetId));

    Json out{{"board_id", toStd(boardId)}, {"title", board.value("title", "")}, {"question", board.value("question", "")},
             {"updated_at", board.value("updated_at", "")}, {"sheets", Json::array()}, {"shots", Json::array()}};
    std::vector<BoardDoc> documents = boardDocuments(db, uid, boardId);
    const QString noteId = json::firstText(arguments, {"noteId", "note_id"}).trimmed();
    const bool all = json::isTrue(arguments, "documents");
    Json list = Json::array();
    // One budget is shared by all the documents returned. With 500, a first text of 300 characters
    // comes whole and a second of 400 is cut to the 200 that are left; later ones with text come
    // back empty and marked truncated.
    qint64 left = budget;
    bool cut = false;
    // True from the start when no note was asked for, so the check after the loop concerns a named
    // note alone.
    bool noteFound = noteId.isEmpty();
    for (const BoardDoc &d : documents) {
        const QString markdown = json::string(d.data, "markdown");
        // chars is the full length, so the caller can see how much of a truncated text is missing.
        Json row{{"id", toStd(d.id)}, {"title", d.data.value("title", "")}, {"chars", markdown.size()}};
        Json headings = Json::array();
        for (const QString &h : boardHeadings(markdown)) headings.push_back(toStd(h));
        row["headings"] = std::move(headings);
        if (all || d.id == noteId) {
            noteFound = noteFound || d.id == noteId;
            const QString text = markdown.left(std::max<qint64>(left, 0));
            left -= text.size();
            if (text.size() < markdown.size()) {
                cut = true;
                row["truncated"] = true;
            }
            row["markdown"] = toStd(text);
        }
        list.push_back(std::move(row));
    }
    // An unknown noteId refuses the whole reply, even when documents was also set.
    if (!noteFound) return boardFail(QStringLiteral("This board has no document %1; its documents are listed without noteId.").arg(noteId));
    out["documents"] = std::move(list);
    out["truncated"] = cut;
    if (json::isTrue(arguments, "sheets")) out["note"] = "This board has no sheets.";
    return boardDone(std::move(out));
}

// Without usable words it lists the newest boards; with words it keeps the boards whose title,
// question or documents hold them all.
Json BoardEndpoints::recallRecentWork(ServerContext &context, const QString &uid, const Json &arguments) {
    const QString kind = json::string(arguments, "kind").trimmed();
    const int limit = int(std::clamp<qint64>(json::intOr(json::member(arguments, "limit"), 12), 1, 30));
    // Filler words are dropped because every remaining word has to match. The query "my board"
    // leaves none and so lists recent boards.
    static const QStringList ignored{QStringLiteral("my"), QStringLiteral("the"), QStringLiteral("board"), QStringLiteral("boards"),
                                     QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("our")};
    QStringList words;
    for (const QString &w : RecallIndex::wordsOf(json::string(arguments, "query")))
        if (!ignored.contains(w)) words << w;
    Json items = Json::array();
    if (!kind.isEmpty() && kind != QLatin1String("board")) {
        // Another kind of work is answered as a success with no items and a note, not as an error.
        return boardDone(Json{{"items", items}, {"count", 0},
                         {"note", toStd(QStringLiteral("No %1 work is kept on this computer; only boards are.").arg(kind))}});
    }
    auto &db = context.adminDb();
    std::vector<BoardDoc> boards = boardsOf(db, uid);
    std::sort(boards.begin(), boards.end(), [](const BoardDoc &a, const BoardDoc &b) {
        // Newest first. A board with no updated_at compares as empty text and comes last.
        return json::string(a.data, "updated_at") > json::string(b.data, "updated_at");
    });
    QStringList titled;
    for (const BoardDoc &b : boards) {
        // Boards that do not match add no item, so the limit counts matches. Stopping here also
        // spares reading the documents of the remaining boards.
        if (int(items.size()) >= limit) break;
        const QString title = json::string(b.data, "title");
        if (!words.isEmpty()) {
            QString haystack = title + u' ' + json::string(b.data, "question");
            for (const BoardDoc &d : boardDocuments(db, uid, b.id)) haystack += u' ' + json::string(d.data, "markdown");
            const QStringList have = RecallIndex::wordsOf(haystack);
            // Every word must be there, as a word or the start of one ("plan" finds "planning").
            const bool all = std::all_of(words.begin(), words.end(), [&](const QString &w) {
                return std::any_of(have.begin(), have.end(), [&](const QString &h) { return h.startsWith(w); });
            });
            if (!all) continue;
            const QStringList inTitle = RecallIndex::wordsOf(title);
            // Stricter than the match above: the title must hold the words in full. "plan" finds a
            // board titled "Planning" but does not count as naming it.
            if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return inTitle.contains(w); })) titled << b.id;
        }
        items.push_back(Json{{"id", toStd(b.id)}, {"kind", "board"}, {"title", toStd(title)},
                             {"updated_at", b.data.value("updated_at", "")}, {"question", b.data.value("question", "")}});
    }
    Json out{{"items", items}, {"count", items.size()}};
    // Given when exactly one listed board has the words in its title; with two or more the choice
    // is left to the caller.
    if (titled.size() == 1) out["named"] = toStd(titled.first());
    if (items.empty())
        out["note"] = words.isEmpty() ? "The person has no boards yet." : "No board matches those words.";
    return boardDone(std::move(out));
}

void BoardEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers keep this pointer and run after addRoutes has returned, so the context must
    // outlive the routes.
    ServerContext *ctx = &context;
    // A missing body, or arguments that are not an object, becomes an empty object, so the tools
    // answer with their own messages. The result is a copy, because the parsed body ends with this
    // call.
    const auto argumentsOf = [](const Request &r) {
        const auto body = r.jsonObject();
        const Json *arguments = body ? json::member(*body, "arguments") : nullptr;
        return arguments && arguments->is_object() ? *arguments : Json::object();
    };
    routes.add("POST", "/api/agent/server-tools/research_board/execute", Access::Person, [ctx, argumentsOf](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        // The conversation id is read from the body beside "arguments", not from inside it.
        // Without one, researchBoard cannot look for the chat's own board and starts a new one
        // unless board_id names one.
        const QString conversation = body ? json::firstText(*body, {"conversationId", "conversation_id"}).trimmed() : QString();
        co_return Reply::json(researchBoard(*ctx, r.uid, argumentsOf(r), conversation));
    }).jsonBody = true;
    routes.add("POST", "/api/agent/server-tools/read_board/execute", Access::Person, [ctx, argumentsOf](Request r) -> QCoro::Task<Reply> {
        co_return Reply::json(readBoard(*ctx, r.uid, argumentsOf(r)));
    }).jsonBody = true;
    routes.add("POST", "/api/agent/server-tools/recall_recent_work/execute", Access::Person, [ctx, argumentsOf](Request r) -> QCoro::Task<Reply> {
        co_return Reply::json(recallRecentWork(*ctx, r.uid, argumentsOf(r)));
    }).jsonBody = true;
}

} // namespace qh::server
