#pragma once
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "features/agent_chat/controller/chat_event_row.h"
#include "features/agent_chat/controller/search_agent_response.h"
#include "platform/models/keyed_list_model.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

class ErrorEvent;
class SearchAgentController;

// The turn in view while it runs and right after: the person's words, the streamed and the
// settled reply, its events as keyed rows, the busy flags and the stop line. The chat
// controller owns and drives it; the views read its words, flags and stop line, and the
// page's own objects the rest.
class LiveTurn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat controller owns it")
    Q_PROPERTY(QString currentQuery READ currentQuery NOTIFY currentQueryChanged BINDABLE bindableCurrentQuery)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged BINDABLE bindableIsLoading)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged BINDABLE bindableIsStreaming)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString stopLine READ stopLine NOTIFY stopLineStateChanged)

public:
    using EventList = QList<AnswerEngineEventPtr>;

    explicit LiveTurn(QObject *parent = nullptr);
    ~LiveTurn() override;

    QString currentQuery() const { return _currentQuery; }
    QBindable<QString> bindableCurrentQuery() { return &_currentQuery; }
    QString streamingText() const { return _streamingText; }
    QBindable<QString> bindableStreamingText() { return &_streamingText; }
    QString responseText() const { return _responseText; }
    QBindable<QString> bindableResponseText() { return &_responseText; }
    // The running turn's words: the streamed text, else the response shown.
    QString liveText() const;
    bool isLoading() const { return _isLoading; }
    QBindable<bool> bindableIsLoading() { return &_isLoading; }
    bool isStreaming() const { return _isStreaming; }
    QBindable<bool> bindableIsStreaming() { return &_isStreaming; }
    // Waiting for the first event or streaming.
    bool busy() const { return _isLoading || _isStreaming; }
    bool streamDone() const { return _streamDone; }
    QBindable<bool> bindableStreamDone() { return &_streamDone; }
    // "", "stopping" or "unreached".
    QString stopLineState() const { return _stopLineState; }
    QBindable<QString> bindableStopLineState() { return &_stopLineState; }
    QString stopLine() const { return stopLineFor(_stopLineState); }
    static QString stopLineFor(const QString &state);

    const EventList &streamingEvents() const { return _streamingEvents; }
    // The same events as rows for the transcript view; a change touches only the rows it changes.
    platform::KeyedListModelBase *eventsModel() const { return _eventsModel; }
    const std::optional<SearchAgentResponse> &currentResponse() const { return _currentResponse; }
    const std::shared_ptr<const ErrorEvent> &streamError() const { return _streamError; }

    void setStreamingEvents(EventList events);
    void setCurrentResponse(std::optional<SearchAgentResponse> response);
    void setStreamError(std::shared_ptr<const ErrorEvent> error);

signals:
    void currentQueryChanged();
    void streamingTextChanged();
    void responseTextChanged();
    void liveTextChanged();
    void isLoadingChanged();
    void isStreamingChanged();
    void busyChanged();
    void streamDoneChanged();
    void stopLineStateChanged();
    void streamingEventsChanged();
    void streamErrorChanged();

private:
    // The controller writes the flags and texts as the stream goes.
    friend class SearchAgentController;

    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, QString, _currentQuery, &LiveTurn::currentQueryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, QString, _streamingText, &LiveTurn::streamingTextChanged)
    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, QString, _responseText, &LiveTurn::responseTextChanged)
    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, bool, _isLoading, &LiveTurn::isLoadingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, bool, _isStreaming, &LiveTurn::isStreamingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, bool, _streamDone, &LiveTurn::streamDoneChanged)
    Q_OBJECT_BINDABLE_PROPERTY(LiveTurn, QString, _stopLineState, &LiveTurn::stopLineStateChanged)
    EventList _streamingEvents;
    std::optional<SearchAgentResponse> _currentResponse;
    std::shared_ptr<const ErrorEvent> _streamError;
    bool _wasStreaming = false;
    platform::KeyedListModel<ChatEventRow> *_eventsModel;
};

} // namespace qh
