#pragma once
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "platform/async/result_slot.h"

class QProcess;

namespace qh {

// One run of a Node command line for the composition tools (the renderer, registry installs):
// started through /bin/sh with every word quoted so the shell takes each literally, in a
// process group of its own so that ending it ends everything it started (npx, node, the
// browser the renderer drives).
class CompositionProcess : public std::enable_shared_from_this<CompositionProcess> {
public:
    struct Options {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        // Added to the app's own environment.
        QHash<QString, QString> environment;
        // Each stream's output, decoded as UTF-8, chunk by chunk as it arrives.
        std::function<void(const QString &chunk)> onStdout;
        std::function<void(const QString &chunk)> onStderr;
        // Keeps stdin open for write() (a peer that takes lines); closed at start otherwise.
        bool keepStdin = false;
    };

    // Starts the command; throws when the shell cannot be started.
    static std::shared_ptr<CompositionProcess> start(Options options);
    ~CompositionProcess();
    CompositionProcess(const CompositionProcess &) = delete;
    CompositionProcess &operator=(const CompositionProcess &) = delete;

    // The word single-quoted for /bin/sh.
    static QString shellWord(const QString &word);

    // The exit code once the command ended; -1 when it crashed or was killed.
    QCoro::Task<int> exited();
    bool hasExited() const { return _exit->slot->isSet(); }
    // Calls fn with the exit code when the command ends; at once when it already has.
    void whenExited(std::function<void(int code)> fn);
    // SIGKILL to the whole group; nothing when it already ended and left nothing behind.
    void killTree();
    // Writes to stdin while it is open (keepStdin); false when it is closed or the write failed.
    bool write(const QByteArray &bytes);
    void closeStdin();
    qint64 processId() const { return _pid; }

private:
    CompositionProcess() = default;

    QPointer<QProcess> _process;
    qint64 _pid = 0;
    struct Exit {
        std::shared_ptr<platform::ResultSlot<int>> slot = std::make_shared<platform::ResultSlot<int>>();
        std::optional<int> code;
        std::vector<std::function<void(int)>> listeners;
        void settle(int value);
    };
    std::shared_ptr<Exit> _exit = std::make_shared<Exit>();
};

} // namespace qh
