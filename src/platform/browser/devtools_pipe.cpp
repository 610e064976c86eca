#include "platform/browser/devtools_pipe.h"
#include <QProcess>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qh::platform::browser {

namespace {
void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}
} // namespace

std::unique_ptr<DevToolsPipe> DevToolsPipe::forChild(QProcess &process) {
    int commands[2];
    int answers[2];
    // Commands go down a socket, not a pipe: a write to a browser that died fails with EPIPE
    // (MSG_NOSIGNAL) instead of a SIGPIPE that would end the app.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0) return nullptr;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return nullptr;
    }
    const int childReads = commands[0];
    const int childWrites = answers[1];
    // In the child, between fork and exec: only async-signal-safe calls. The ends are first
    // copied above 4 so that moving them onto 3 and 4 never overwrites one with the other;
    // dup2 leaves 3 and 4 without close-on-exec, the copies are closed again.
    process.setChildProcessModifier([childReads, childWrites] {
        const int reads = ::fcntl(childReads, F_DUPFD, 10);
        const int writes = ::fcntl(childWrites, F_DUPFD, 10);
        if (reads < 0 || writes < 0 || ::dup2(reads, 3) != 3 || ::dup2(writes, 4) != 4) ::_exit(127);
        ::close(reads);
        ::close(writes);
    });
    return std::unique_ptr<DevToolsPipe>(new DevToolsPipe(commands[1], answers[0], childReads, childWrites));
}

DevToolsPipe::DevToolsPipe(int toBrowser, int fromBrowser, int childReads, int childWrites)
    : _toBrowser(toBrowser), _fromBrowser(fromBrowser), _childReads(childReads), _childWrites(childWrites) {
    ::fcntl(_toBrowser, F_SETFL, ::fcntl(_toBrowser, F_GETFL) | O_NONBLOCK);
    ::fcntl(_fromBrowser, F_SETFL, ::fcntl(_fromBrowser, F_GETFL) | O_NONBLOCK);
    _readable = new QSocketNotifier(qintptr(_fromBrowser), QSocketNotifier::Read, this);
    connect(_readable, &QSocketNotifier::activated, this, &DevToolsPipe::_readAvailable);
    _writable = new QSocketNotifier(qintptr(_toBrowser), QSocketNotifier::Write, this);
    _writable->setEnabled(false);
    connect(_writable, &QSocketNotifier::activated, this, &DevToolsPipe::_writePending);
}

DevToolsPipe::~DevToolsPipe() {
    _readable->setEnabled(false);
    _writable->setEnabled(false);
    closeFd(_toBrowser);
    closeFd(_fromBrowser);
    releaseChildEnds();
}

void DevToolsPipe::releaseChildEnds() {
    closeFd(_childReads);
    closeFd(_childWrites);
}

bool DevToolsPipe::sendText(const QByteArray &text) {
    if (_toBrowser < 0) return false;
    _outbox += text;
    _outbox += '\0';
    _writePending();
    return _toBrowser >= 0;
}

void DevToolsPipe::_writePending() {
    while (!_outbox.isEmpty() && _toBrowser >= 0) {
        const ssize_t written = ::send(_toBrowser, _outbox.constData(), size_t(_outbox.size()), MSG_NOSIGNAL);
        if (written > 0) {
            _outbox.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        _close();
        return;
    }
    _writable->setEnabled(!_outbox.isEmpty() && _toBrowser >= 0);
}

void DevToolsPipe::_readAvailable() {
    char chunk[64 * 1024];
    bool ended = false;
    for (;;) {
        const ssize_t got = ::read(_fromBrowser, chunk, sizeof chunk);
        if (got > 0) {
            _inbox.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // Zero or a hard error: the browser is gone. What it sent before still counts.
        ended = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }
    QList<QByteArray> messages;
    qsizetype start = 0;
    for (qsizetype end; (end = _inbox.indexOf('\0', start)) >= 0; start = end + 1) messages << _inbox.mid(start, end - start);
    _inbox.remove(0, start);
    // A reply resumes its waiter inside received(), which may close or delete this.
    QPointer self(this);
    for (const QByteArray &message : messages) {
        if (!self) return;
        received(message);
    }
    if (self && ended) _close();
}

void DevToolsPipe::_close() {
    _readable->setEnabled(false);
    _writable->setEnabled(false);
    closeFd(_toBrowser);
    closeFd(_fromBrowser);
    _outbox.clear();
    closedByPeer();
}

} // namespace qh::platform::browser
