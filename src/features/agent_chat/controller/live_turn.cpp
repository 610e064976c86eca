/*
 * Holds the state of the running turn and turns changes of its parts into the combined signals
 * that views listen to. Streamed and settled text both feed liveTextChanged, and the loading and
 * streaming flags both feed busyChanged. When streaming ends, the finished reply is announced
 * unless an error or a stop line is set. setStreamingEvents keeps the event list and its row model
 * in step.
 */
#include "features/agent_chat/controller/live_turn.h"
#include "platform/registry/navigator.h"
#include "services/ai/events/error_event.h"
#include "services/agent/runs/turn_stopped.h"

namespace qh {

LiveTurn::LiveTurn(QObject *parent) : QObject(parent), _eventsModel(new platform::KeyedListModel<ChatEventRow>(this)) {
    connect(this, &LiveTurn::streamingTextChanged, this, &LiveTurn::liveTextChanged);
    connect(this, &LiveTurn::responseTextChanged, this, &LiveTurn::liveTextChanged);
    connect(this, &LiveTurn::isLoadingChanged, this, &LiveTurn::busyChanged);
    connect(this, &LiveTurn::isStreamingChanged, this, &LiveTurn::busyChanged);
    // The reply is spoken once it is whole: token by token would drown the screen reader. It is
    // looked at after the controller's step, which sets a failure only after the stream ends; a
    // failure is spoken as the failure instead.
    connect(this, &LiveTurn::isStreamingChanged, this, [this] {
        // The previous value is needed to spot the change from streaming to not streaming, and it
        // is updated before the early return so the next change compares correctly.
        const bool ended = _wasStreaming && !_isStreaming;
        _wasStreaming = _isStreaming;
        if (!ended) return;
        QMetaObject::invokeMethod(this, [this] {
            // Checked again when the queued call runs, as a new stream, an error or a stop may
            // have come in between.
            if (!_isStreaming && !_streamError && _stopLineState.value().isEmpty())
                platform::Navigator::instance().announcer().say(liveText());
        }, Qt::QueuedConnection);
    });
}

LiveTurn::~LiveTurn() = default;

QString LiveTurn::liveText() const {
    const QString streamed = _streamingText;
    return streamed.isEmpty() ? _responseText.value() : streamed;
}

QString LiveTurn::stopLineFor(const QString &state) {
    if (state == QLatin1String("stopping")) return TurnStopped::stoppingWord();
    if (state == QLatin1String("unreached")) return TurnStopped::stopFailedWord();
    return {};
}

// The rows are replaced before the signal goes out, so a listener finds list and model in
// agreement.
void LiveTurn::setStreamingEvents(EventList events) {
    _streamingEvents = std::move(events);
    std::vector<ChatEventRow> rows;
    rows.reserve(static_cast<size_t>(_streamingEvents.size()));
    for (qsizetype i = 0; i < _streamingEvents.size(); ++i) rows.push_back(ChatEventRow::of(_streamingEvents[i], i));
    _eventsModel->replaceAll(std::move(rows));
    emit streamingEventsChanged();
}

// Emits nothing, so a view showing the response has to be refreshed by another signal.
void LiveTurn::setCurrentResponse(std::optional<SearchAgentResponse> response) {
    _currentResponse = std::move(response);
}

void LiveTurn::setStreamError(std::shared_ptr<const ErrorEvent> error) {
    // Compares pointers, not contents: a new event object with the same message still signals.
    if (_streamError == error) return;
    _streamError = std::move(error);
    emit streamErrorChanged();
}

} // namespace qh
