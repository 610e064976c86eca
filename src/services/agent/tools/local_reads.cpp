/*
 * Decides how a few kinds of tool call are adjusted before they leave this computer. A local
 * picture passes a check of its name, a size-limited read and a check of its bytes before it
 * becomes a data URL. A board title is matched against the person's recent boards through a lookup
 * the caller supplies, and a match rewrites the call's arguments in place. The loops rules only
 * inspect a call's arguments. Failures in the picture and board paths fall back to the unchanged
 * input or to no answer, so the tool call itself can still go on.
 */
#include "services/agent/tools/local_reads.h"
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"
#include "services/agent/runs/run_context.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh::local_reads {

namespace {

using namespace std::chrono_literals;

// The server cannot see these: loopback addresses, file URLs and absolute paths.
bool isLocalSource(const QString &trimmed) {
    // This is a prefix test on the text alone; readLocal later compares the parsed host exactly.
    // Both "C:\pics\a.png" and "c:/pics/a.png" count as drive paths.
    const QString lower = trimmed.toLower();
    static const QRegularExpression driveLetter(QStringLiteral("\\A[a-z]:[\\\\/]"),
                                                QRegularExpression::CaseInsensitiveOption);
    return lower.startsWith(QLatin1String("http://127.0.0.1")) || lower.startsWith(QLatin1String("http://localhost")) ||
           lower.startsWith(QLatin1String("file://")) || driveLetter.match(trimmed).hasMatch() ||
           trimmed.startsWith(QLatin1Char('/'));
}

// Reads a loopback body up to maxBytes within the time limit; none past either.
QCoro::Task<std::optional<QByteArray>> readLoopback(QUrl url, qsizetype maxBytes) {
    platform::net::Request request = platform::net::Request::of("GET", url);
    request.timeout = 30s;  // the connection and the response head
    platform::net::StreamReply opened = co_await platform::net::openStream(request);
    if (!opened.reply || !opened.head.ok() || opened.head.status != 200) co_return std::nullopt;
    QNetworkReply *reply = opened.reply.get();
    // A missing length header reads as 0 and passes this check, so the limit in `drain` is what
    // bounds such a body.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > maxBytes) co_return std::nullopt;

    QByteArray body;
    bool overLimit = false;
    // Shared with the timer's callback, which may hold it beyond this coroutine's own variables;
    // the reply is held weakly there for the same reason.
    auto timedOut = std::make_shared<bool>(false);
    const auto drain = [&] {
        // Asks for one byte more than the limit allows, which tells "exactly full" from "too big".
        // With maxBytes 10 and 8 bytes held it reads up to 3: a total of 10 is kept, a total of 11
        // aborts the reply.
        body.append(reply->read(maxBytes + 1 - body.size()));
        if (body.size() > maxBytes) {
            overLimit = true;
            reply->abort();
        }
    };
    // The body has its own limit: a peer that trickles bytes must not hold the call.
    platform::TimerHandle deadline = platform::Clock::current().singleShot(
        std::chrono::duration_cast<platform::Micros>(20s), [timedOut, weak = QPointer<QNetworkReply>(reply)] {
            *timedOut = true;
            // Aborting makes the reply finish, which wakes the wait in the loop below.
            if (weak) weak->abort();
        });
    while (!reply->isFinished() && !overLimit) {
        if (reply->bytesAvailable() > 0) {
            drain();
            continue;
        }
        // Each wait gets a fresh latch, and `context` ends both connections when the pass is over.
        // Nothing suspends between the bytesAvailable check and the connects, so the coroutine
        // does not give way to the event loop before it is listening.
        auto latch = std::make_shared<platform::net::SignalLatch>();
        QObject context;
        QObject::connect(reply, &QIODevice::readyRead, &context, [latch] { latch->fire(); });
        QObject::connect(reply, &QNetworkReply::finished, &context, [latch] { latch->fire(); });
        co_await platform::net::SignalLatch::wait(latch);
    }
    deadline.cancel();
    // The reply can finish with bytes still in its buffer, and the loop then exits without reading
    // them.
    if (!overLimit && reply->bytesAvailable() > 0) drain();
    // A partial body is not returned: passing the limit, running out of time and a network error
    // all give none.
    if (overLimit || *timedOut || reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    co_return body;
}

// Trimmed but not lowercased, so " plan " matches "plan" and "Plan" does not.
QString textOfLoopsAction(const Json &arguments) { return json::text(arguments, "action").trimmed(); }

} // namespace

QString imageTypeOfBytes(const QByteArray &bytes) {
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff"))) return QStringLiteral("image/jpeg");
    // A WebP file has "RIFF" in bytes 0 to 3, a length in 4 to 7 and "WEBP" in 8 to 11, hence the
    // minimum of 12. "RIFF" alone would also match other formats such as WAV.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
    return {};
}

QString imageTypeOfName(const QString &pathOrUrl) {
    // The extension of the path itself: "photo.png.txt" or "?f=x.png" is not a picture name.
    QString path = pathOrUrl;
    if (pathOrUrl.contains(QLatin1String("://"))) path = QUrl(pathOrUrl).path();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("webp")) return QStringLiteral("image/webp");
    return {};
}

QCoro::Task<std::optional<QByteArray>> readLocal(QString source, std::shared_ptr<DeviceTools> devices,
                                                 qsizetype maxBytes) {
    if (source.startsWith(QLatin1String("http"))) {
        const QUrl url(source);
        // Only this computer's own servers: anything else the server can fetch itself.
        const QString host = url.host().toLower();
        if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) co_return std::nullopt;
        co_return co_await readLoopback(url, maxBytes);
    }
    QString path = source;
    if (source.startsWith(QLatin1String("file://"))) path = QUrl(source).toLocalFile();
    // Without device tools there is no gate to ask, so no path is read.
    if (path.isEmpty() || !devices) co_return std::nullopt;
    // The gate is asked before the file is touched, even for its size.
    const std::optional<QString> refusal = co_await devices->localReadRefusal(path);
    if (refusal) co_return std::nullopt;
    QFile file(path);
    if (file.size() > maxBytes || !file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    // The file may grow after the size check, so the read asks for one byte past the limit and the
    // next line rejects a result that reaches it.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<QString> inlineLocalImage(QString source, std::shared_ptr<DeviceTools> devices) {
    const QString trimmed = source.trimmed();
    if (!isLocalSource(trimmed)) co_return trimmed;
    const QString named = imageTypeOfName(trimmed);
    // The name is checked before anything is read, so a local file without a picture extension is
    // not opened.
    if (named.isEmpty()) co_return trimmed;
    try {
        const std::optional<QByteArray> bytes = co_await readLocal(trimmed, devices);
        if (!bytes || bytes->isEmpty()) co_return trimmed;
        // The bytes decide: a renamed file is sent as what it is, and a non-picture not at all.
        const QString type = imageTypeOfBytes(*bytes);
        if (type.isEmpty()) co_return trimmed;
        // Base64 turns every 3 bytes into 4 characters, so a picture at the default limit of
        // 4194304 bytes becomes 5592408 characters after the prefix.
        co_return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
    } catch (const std::exception &) {
        co_return trimmed;
    }
}

QString boardNamingWords(const QString &request, const RunContext &context) {
    const QString card = context.cardWords();
    return card.trimmed().isEmpty() ? request : card;
}

QCoro::Task<std::optional<BoardRow>> resolveNamedBoard(BoardLookup lookup, QString conversationId, QString words,
                                                       QString title) {
    if (!lookup || !named_board::mayNameABoard(words, title)) co_return std::nullopt;
    const QString query = named_board::boardNameQuery(words);
    // With neither a query nor a title there is nothing to match a board against, so the lookup is
    // spared.
    if (query.isEmpty() && title.trimmed().isEmpty()) co_return std::nullopt;
    // At most 30 rows are asked for, and the choice is made among the rows that come back. A title
    // without a query sends no "query" field.
    Json ask{{"kind", "board"}, {"limit", 30}};
    if (!query.isEmpty()) ask["query"] = toStd(query);
    try {
        auto looking = lookup(std::move(ask), conversationId);
        const Json answer = co_await std::move(looking);
        if (json::isFalse(answer, "success")) co_return std::nullopt;
        QList<BoardRow> boards;
        if (const Json *items = json::array(json::member(answer, "items"))) {
            for (const Json &item : *items) {
                if (!item.is_object()) continue;
                const Json *kind = json::member(item, "kind");
                // A row that leaves out its kind is accepted, since the query already asked for
                // boards; a row that states another kind is skipped.
                if (kind && json::text(kind) != QLatin1String("board")) continue;
                const QString id = json::text(item, "id").trimmed();
                if (id.isEmpty()) continue;
                boards << BoardRow{id, json::text(item, "title")};
            }
        }
        co_return named_board::pickNamedBoard(boards, words, title);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// `arguments` is changed through a reference across a suspension, so the caller must keep it alive
// and leave it alone until this has been awaited.
QCoro::Task<std::optional<QString>> reopenNamedBoard(BoardLookup lookup, Json &arguments, QString conversationId,
                                                     QString words) {
    const QString title = json::text(arguments, "title").trimmed();
    if (json::text(arguments, "editor").trimmed().toLower() != QLatin1String("board") ||
        !json::text(arguments, "doc_id").trimmed().isEmpty() || title.isEmpty() || words.trimmed().isEmpty())
        co_return std::nullopt;
    auto resolving = resolveNamedBoard(std::move(lookup), conversationId, words, title);
    const std::optional<BoardRow> board = co_await std::move(resolving);
    if (!board) co_return std::nullopt;
    // The edits come only after a board is found. The title and the new-document request go
    // because doc_id now says which document to open.
    arguments.erase("title");
    arguments.erase("new_document");
    arguments["doc_id"] = toStd(board->id);
    co_return QStringLiteral("You named \"") + board->title +
        QStringLiteral("\", so this opened that board instead of making a new one.");
}

bool loopsDrawsCards(const QString &tool, const Json &arguments) {
    if (tool != QLatin1String("loops")) return false;
    static const QStringList quiet = {QStringLiteral("today"), QStringLiteral("list"), QStringLiteral("boards"),
                                      QStringLiteral("waiting")};
    // Only the four listed actions are quiet. A missing or unknown action counts as one that may
    // draw cards.
    return !quiet.contains(textOfLoopsAction(arguments));
}

bool loopsPlanThroughWebsite(const QString &tool, const Json &arguments) {
    if (tool != QLatin1String("loops") || textOfLoopsAction(arguments) != QLatin1String("plan")) return false;
    const Json *approve = json::member(arguments, "approve");
    // Approval means a non-empty array or a non-blank string; a bare `true` does not count.
    const bool approved = approve && ((approve->is_array() && !approve->empty()) ||
                                      (approve->is_string() && !json::text(approve).trimmed().isEmpty()));
    if (!approved) return false;
    const Json *boardId = json::path(arguments, {"series", "plan", "boardId"});
    // A board id inside the series plan settles it, even when plan_rows are present. Otherwise
    // {"action": "plan", "approve": ["r1"], "loop_id": "l7"} gives true, and adding a row to
    // plan_rows gives false.
    if (json::object(json::path(arguments, {"series", "plan"})) && !json::text(boardId).trimmed().isEmpty()) return true;
    const Json *rows = json::array(json::member(arguments, "plan_rows"));
    if (rows && !rows->empty()) return false;
    return !json::text(arguments, "loop_id").trimmed().isEmpty();
}

} // namespace qh::local_reads
