#pragma once
#include <QByteArray>
#include <memory>
#include "platform/browser/devtools_channel.h"

class QProcess;
class QSocketNotifier;

namespace qh::platform::browser {

// The DevTools pipe of a browser started with --remote-debugging-pipe: the browser reads
// commands on its descriptor 3 and writes answers and events on 4, each message JSON ended by
// a NUL. Only this process holds the other ends, so nothing else on the computer can drive
// that browser. When this closes, the browser sees the end of its input and quits.
class DevToolsPipe : public DevToolsChannel {
    Q_OBJECT
public:
    // Two new close-on-exec channels (the commands' a socket, so that a write to a browser
    // that died fails instead of raising SIGPIPE), with the process set up to receive its ends
    // as 3 and 4 (and nothing else of them); none when they could not be made.
    static std::unique_ptr<DevToolsPipe> forChild(QProcess &process);
    ~DevToolsPipe() override;

    // Closes this side's copies of the child's ends once the child has them (or never will),
    // so that the browser's exit shows here as the end of the pipe.
    void releaseChildEnds();
    // Closes this side now (the browser sees the end of its input); waiters get "closed".
    void closeNow() { _close(); }

protected:
    bool sendText(const QByteArray &text) override;

private:
    DevToolsPipe(int toBrowser, int fromBrowser, int childReads, int childWrites);
    void _readAvailable();
    void _writePending();
    void _close();

    int _toBrowser;
    int _fromBrowser;
    int _childReads;
    int _childWrites;
    QSocketNotifier *_readable = nullptr;
    QSocketNotifier *_writable = nullptr;
    QByteArray _inbox;
    QByteArray _outbox;
};

} // namespace qh::platform::browser
