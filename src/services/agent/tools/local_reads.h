#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/delegation/named_board.h"

namespace qh {

class DeviceTools;
class RunContext;

// Small rules the dispatcher applies on the way to the server: pictures that only this
// computer can see, boards the person named, and how a loops call travels.
namespace local_reads {

// The most bytes of a local picture sent inline.
inline constexpr qsizetype kInlineImageMax = 4 * 1024 * 1024;

// A picture on this computer (a path, a file URL or a loopback URL) as a data URL, so that
// the server can see it; anything else, or a picture that cannot be read, the trimmed input.
// A path is read only when the device tools' local-files gate lets it; the picture's type
// must show in both its name and its bytes.
QCoro::Task<QString> inlineLocalImage(QString source, std::shared_ptr<DeviceTools> devices);

// The bytes of a loopback URL, file URL or path, at most maxBytes of them; none when it is
// missing, larger, refused by the local-files gate, or does not answer 200 in time.
QCoro::Task<std::optional<QByteArray>> readLocal(QString source, std::shared_ptr<DeviceTools> devices,
                                                 qsizetype maxBytes = kInlineImageMax);

// "image/png", "image/jpeg" or "image/webp" by the bytes' signature, else empty.
QString imageTypeOfBytes(const QByteArray &bytes);
// The same three by the name's extension, else empty.
QString imageTypeOfName(const QString &pathOrUrl);

// The card's words in a loop run, else the request.
QString boardNamingWords(const QString &request, const RunContext &context);

// The website's "recall_recent_work" for a query map and a conversation id.
using BoardLookup = std::function<QCoro::Task<Json>(Json query, QString conversationId)>;

// The board the words (and the call's title) name, among the person's boards; none on any doubt.
QCoro::Task<std::optional<BoardRow>> resolveNamedBoard(BoardLookup lookup, QString conversationId, QString words,
                                                       QString title);

// For open_editor on a board with a title and no document: points the call at a board the
// person named and answers the note for the model; else leaves it alone.
QCoro::Task<std::optional<QString>> reopenNamedBoard(BoardLookup lookup, Json &arguments, QString conversationId,
                                                     QString words);

// A loops call that may put cards in the chat.
bool loopsDrawsCards(const QString &tool, const Json &arguments);
// A loops plan approval that the website carries out.
bool loopsPlanThroughWebsite(const QString &tool, const Json &arguments);

} // namespace local_reads
} // namespace qh
