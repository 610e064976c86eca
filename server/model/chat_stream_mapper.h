#pragma once
#include <QString>
#include <map>
#include <optional>
#include <vector>
#include "platform/json.h"

namespace qh::server {

// Turns a Chat Completions event stream into the proxy's events, line by line: "text" and
// "reasoning" at once; each "tool_call" whole once its fragments are in (at the choice's
// finish, or at the end); "done" with the usage at the end; "error" for an error object. A call
// whose arguments are not a JSON object carries them as text with "malformed": true, so that
// the app never runs it.
class ChatStreamMapper {
public:
    // The proxy events one line of the provider's stream gives, in order.
    std::vector<Json> line(QStringView line);
    // The provider's stream ended: the tool calls not given yet, then "done". Nothing after an
    // error, and nothing the second time.
    std::vector<Json> finish();

    // "data: [DONE]" came.
    bool sawDoneMarker() const { return _doneMarker; }
    // The endpoint said its reply is over ([DONE] or a finish reason); a stream that stops
    // before either was cut off, and what came is not the reply.
    bool complete() const { return _doneMarker || !_finishReason.isEmpty(); }
    // An error object came, and was given out as the error event below.
    const std::optional<Json> &error() const { return _error; }
    bool ended() const { return _ended; }
    // Chunks read (data lines that held JSON).
    qint64 chunks() const { return _chunks; }

    // The largest argument text kept for one call; more ends the stream with an error.
    static constexpr qsizetype MaxArgumentBytes = 8 * 1024 * 1024;

private:
    struct Call {
        QString id;
        QString name;
        QString arguments;
        bool given = false;
    };
    Call &callFor(const Json &fragment);
    void readChoice(const Json &choice, std::vector<Json> &out);
    void giveCalls(std::vector<Json> &out);

    std::map<qint64, Call> _calls;  // by the provider's index: the order the calls are given in
    qint64 _lastIndex = -1;
    std::optional<Json> _usage;
    QString _finishReason;
    std::optional<Json> _error;
    bool _doneMarker = false;
    bool _ended = false;
    qint64 _chunks = 0;
};

} // namespace qh::server
