#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform {
template <typename T>
class ResultSlot;
}

namespace qh::browserworker {

class PageDriver;
struct PageSnapshot;

// The "data: " lines of one /run answer, handed from the run (UI thread) to the HTTP thread
// that writes them. Closed once; whatever was pushed before is still read.
class EventChannel {
public:
    void push(const Json &event);
    void close();
    bool isClosed() const;
    // The next line; "" when none came within `wait`; none once closed and read to its end.
    std::optional<std::string> next(std::chrono::milliseconds wait);

private:
    mutable std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::string> _lines;
    bool _closed = false;
};

// Where the run asks the model for its next action.
struct ModelEndpoint {
    QString url;     // the product server's browser model route
    QString apiKey;  // the person's ID token
};

struct RunRequest {
    QString task;
    QString startUrl;
    QString runId;
    QString cdpUrl;
    // What the app's relay wants: from the worker's environment, never from the request.
    QByteArray devtoolsToken;
    int maxSteps = 20;
    int maxSeconds = 600;
    bool screenshots = true;

    // The /run body; none with the reason when it cannot be run.
    static std::optional<RunRequest> fromJson(const Json &body, QString *problem);
};

// One task on the agent's browser: snapshot, ask the model, act, stream the step, until the
// model is done, a limit is reached, the page needs the person, or the run is stopped.
// Lives on the UI thread; the server keeps it alive while it drives.
class BrowserRun : public std::enable_shared_from_this<BrowserRun> {
public:
    BrowserRun(RunRequest request, ModelEndpoint model, std::shared_ptr<EventChannel> channel);
    ~BrowserRun();

    QCoro::Task<> drive();
    // Ends the run at once: the stream gets "Stopped by user" and closes; the page is closed
    // when the step in flight comes back.
    void stop();
    // The person's answer to the question the run waits on; false when it waits on no such one.
    bool decide(const QString &approvalId, bool approved);

    const QString &runId() const { return _request.runId; }
    bool isFinished() const { return _finished; }

    // How long a question waits for the person.
    static std::chrono::seconds approvalWait();

private:
    struct Outcome {
        QString observation;  // what the model hears back
        QString error;        // the step failed
        bool finished = false;
    };
    QCoro::Task<Outcome> _act(const struct RunAction &action, const PageSnapshot &page, int n);
    QCoro::Task<std::optional<QString>> _askModel(const PageSnapshot &page, int n, QString *failure);
    QCoro::Task<> _step(const QString &action, const PageSnapshot &page, const QString &detail, const QString &error);
    // The page wants what only the person may give: the run ends there, the tab stays open.
    QCoro::Task<bool> _endAtWall(const PageSnapshot &page);
    void _fail(const QString &message);
    void _finish();

    RunRequest _request;
    ModelEndpoint _model;
    std::shared_ptr<EventChannel> _channel;
    std::unique_ptr<PageDriver> _page;
    QStringList _history;
    bool _stopped = false;
    bool _finished = false;
    QString _waitingOn;  // the approval id of the open question
    std::shared_ptr<platform::ResultSlot<int>> _answer;  // 1 yes, 0 no, -1 nobody answered
};

} // namespace qh::browserworker
