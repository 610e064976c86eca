/*
 * Runs one command line through the shell, passes its decoded output to the caller's sinks and
 * settles a single exit code. The QProcess handlers share the Exit state with this object instead
 * of holding the object itself, so they neither keep it alive nor depend on it. That state feeds
 * both the awaiting coroutines and the plain listeners. Dropping the last owner while the command
 * still runs kills its process group.
 */
#include "services/device/composition/composition_process.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <signal.h>
#include <stdexcept>
#include <unistd.h>

namespace qh {

// Within single quotes the shell takes everything literally except the quote itself, so each one
// closes the quoting, adds an escaped quote and reopens: it's becomes 'it'\''s'. An empty word
// becomes '' and still counts as an argument.
QString CompositionProcess::shellWord(const QString &word) {
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

std::shared_ptr<CompositionProcess> CompositionProcess::start(Options options) {
    std::shared_ptr<CompositionProcess> self(new CompositionProcess);
    auto *process = new QProcess;
    self->_process = process;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted over the inherited environment, so an entry given here wins over one of the same
    // name.
    for (auto it = options.environment.begin(); it != options.environment.end(); ++it) env.insert(it.key(), it.value());
    process->setProcessEnvironment(env);
    if (!options.workingDirectory.isEmpty()) process->setWorkingDirectory(options.workingDirectory);
    // Its own group: a kill of the group reaches every process the command started.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    // A decoder remembers a character cut off at the end of a read. With é (C3 A9) split in two,
    // the first read yields an empty chunk, which is not passed on, and the next yields é. Each
    // stream needs its own so that halves from the two never mix.
    auto outDecoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    auto errDecoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, outDecoder, sink = options.onStdout] {
                         const QString chunk = (*outDecoder)(process->readAllStandardOutput());
                         if (sink && !chunk.isEmpty()) sink(chunk);
                     });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process, errDecoder, sink = options.onStderr] {
                         const QString chunk = (*errDecoder)(process->readAllStandardError());
                         if (sink && !chunk.isEmpty()) sink(chunk);
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [exit = self->_exit](int code, QProcess::ExitStatus status) {
                         exit->settle(status == QProcess::NormalExit ? code : -1);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [exit = self->_exit](QProcess::ProcessError error) {
        // A failed start emits no finished signal, so the exit is settled here; a crash emits both
        // and is left to the handler above.
        if (error == QProcess::FailedToStart) exit->settle(-1);
    });

    QStringList words{shellWord(options.program)};
    for (const QString &a : options.arguments) words << shellWord(a);
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), words.join(QLatin1Char(' '))});
    // Blocks for up to ten seconds and only proves that the shell started. A program the shell
    // cannot find shows up later as exit code 127, not as a throw.
    if (!process->waitForStarted(10000)) {
        const QString why = process->errorString();
        process->deleteLater();
        throw std::runtime_error(("could not start /bin/sh: " + why).toStdString());
    }
    // Stdin unused: closing it keeps a command that reads it from waiting forever.
    if (!options.keepStdin) process->closeWriteChannel();
    self->_pid = process->processId();
    return self;
}

CompositionProcess::~CompositionProcess() {
    if (!_process) return;
    if (_process->state() != QProcess::NotRunning) {
        killTree();
        // Waiting can deliver the finished signal, so listeners may run during this destructor.
        _process->waitForFinished(2000);
    }
    _process->deleteLater();
}

// The first value wins and later calls do nothing. The code is stored before the listeners run, so
// a whenExited call made from one of them fires at once; the slot is set last, after them all.
void CompositionProcess::Exit::settle(int value) {
    if (code) return;
    code = value;
    // A listener may drop the last owner of this state.
    const std::vector<std::function<void(int)>> toCall = std::move(listeners);
    listeners.clear();
    const std::shared_ptr<platform::ResultSlot<int>> keep = slot;
    for (const auto &fn : toCall) fn(value);
    keep->setValue(value);
}

QCoro::Task<int> CompositionProcess::exited() {
    // Keeps the slot alive across the wait even when this object goes.
    const std::shared_ptr<platform::ResultSlot<int>> slot = _exit->slot;
    co_return co_await slot->wait();
}

void CompositionProcess::whenExited(std::function<void(int code)> fn) {
    if (_exit->code) fn(*_exit->code);
    else _exit->listeners.push_back(std::move(fn));
}

bool CompositionProcess::write(const QByteArray &bytes) {
    if (!_process || _process->state() != QProcess::Running || !_process->isWritable()) return false;
    // True means QProcess accepted all the bytes into its buffer, not that the command has read
    // them.
    return _process->write(bytes) == bytes.size();
}

void CompositionProcess::closeStdin() {
    if (_process) _process->closeWriteChannel();
}

void CompositionProcess::killTree() {
    // A negative pid addresses the group, whose id equals the shell's pid: 4321 becomes
    // kill(-4321). The guard matters because 0 would signal the app's own group and -1 every
    // process it may signal.
    if (_pid > 1) ::kill(-pid_t(_pid), SIGKILL);
    if (_process && _process->state() != QProcess::NotRunning) _process->kill();
}

} // namespace qh
