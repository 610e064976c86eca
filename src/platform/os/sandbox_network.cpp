#include "platform/os/sandbox_network.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include "platform/registry/process_instance.h"

namespace qh::platform::os {

namespace {

struct NetworkNoteState {
    bool missingSaid = false;
    bool failedSaid = false;
};

void sayOnce(bool NetworkNoteState::*said, const char *text) {
    NetworkNoteState &state = platform::processInstance<NetworkNoteState>();
    if (state.*said) return;
    state.*said = true;
    qDebug().noquote() << "[sandbox]" << text;
}

void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Lives with the confined process: reads the namespace's pid from bwrap, joins pasta to it and
// lets the command go once pasta is up (or could not be, then without outside network).
class NetworkJoin : public QObject {
public:
    NetworkJoin(QProcess &process, int infoRead, int infoWrite, int blockRead, int blockWrite)
        : QObject(&process), _infoRead(infoRead), _infoWrite(infoWrite), _blockRead(blockRead),
          _blockWrite(blockWrite) {
        _notifier = new QSocketNotifier(_infoRead, QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, [this] { readInfo(); });
        // The child has its copies once it runs; ours would keep bwrap from seeing our end go.
        connect(&process, &QProcess::started, this, [this] { closeChildSide(); });
        connect(&process, &QProcess::finished, this, [this] { done(); });
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) done();
        });
    }
    ~NetworkJoin() override {
        closeFd(_infoRead);
        closeFd(_blockWrite);
        closeChildSide();
    }

private:
    void closeChildSide() {
        closeFd(_infoWrite);
        closeFd(_blockRead);
    }

    void readInfo() {
        char buffer[512];
        const ssize_t n = ::read(_infoRead, buffer, sizeof buffer);
        if (n > 0) _info.append(buffer, n);
        if (n > 0 && !_info.contains('}')) return;
        _notifier->setEnabled(false);
        closeFd(_infoRead);
        const qint64 pid = QJsonDocument::fromJson(_info).object().value(QLatin1String("child-pid")).toInteger(0);
        if (pid <= 0) return release();
        startStack(pid);
    }

    void startStack(qint64 pid) {
        const QString pasta = SandboxNetwork::_pastaProgram();
        if (pasta.isEmpty()) {
            sayOnce(&NetworkNoteState::missingSaid,
                    "pasta is not installed: sandboxed commands have no outside network (nor this computer's)");
            return release();
        }
        auto *stack = new QProcess(this);
        stack->setProgram(pasta);
        stack->setArguments(SandboxNetwork::pastaArguments(pid));
        stack->setStandardInputFile(QProcess::nullDevice());
        stack->setProcessChannelMode(QProcess::MergedChannels);
        // pasta answers once the namespace is set up, leaving its server behind for it.
        connect(stack, &QProcess::finished, this, [this, stack](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0) {
                qDebug().noquote() << "[sandbox] pasta failed:" << QString::fromLocal8Bit(stack->readAll()).trimmed();
                sayOnce(&NetworkNoteState::failedSaid, "this command runs without outside network");
            }
            stack->deleteLater();
            release();
        });
        connect(stack, &QProcess::errorOccurred, this, [this, stack](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart) return;
            sayOnce(&NetworkNoteState::failedSaid, "pasta could not start: this command runs without outside network");
            stack->deleteLater();
            release();
        });
        QTimer::singleShot(5000, stack, [this, stack] {
            if (stack->state() == QProcess::NotRunning) return;
            qDebug().noquote() << "[sandbox] pasta did not answer in 5 s: the command runs without outside network";
            stack->kill();
        });
        stack->start();
    }

    // Lets the command run: bwrap waits for a byte on its block descriptor.
    void release() {
        if (_blockWrite < 0) return;
        (void)!::write(_blockWrite, "1", 1);
        closeFd(_blockWrite);
    }

    void done() {
        if (_notifier) _notifier->setEnabled(false);
        closeFd(_infoRead);
        closeFd(_blockWrite);
        closeChildSide();
    }

    int _infoRead, _infoWrite, _blockRead, _blockWrite;
    QSocketNotifier *_notifier = nullptr;
    QByteArray _info;
};

} // namespace

QString SandboxNetwork::_pastaProgram() { return QStandardPaths::findExecutable(QStringLiteral("pasta")); }

bool SandboxNetwork::available() { return !_pastaProgram().isEmpty(); }

QStringList SandboxNetwork::pastaArguments(qint64 pid) {
    QStringList a;
    // No forwarding either way (-t/-u in, -T/-U to this computer's loopback), and the gateway
    // address is the real gateway, not this computer. The namespace takes this computer's own
    // addresses, so a connection to them stays inside. IPv4 only: IPv6 set-up costs ~15 ms.
    a << QStringLiteral("--config-net") << QStringLiteral("--no-map-gw") << QStringLiteral("-4")
      << QStringLiteral("-t") << QStringLiteral("none") << QStringLiteral("-u") << QStringLiteral("none")
      << QStringLiteral("-T") << QStringLiteral("none") << QStringLiteral("-U") << QStringLiteral("none")
      << QStringLiteral("--quiet");
    // As root pasta would turn to nobody, who may not enter the namespace.
    if (::geteuid() == 0) a << QStringLiteral("--runas") << QStringLiteral("0");
    a << QString::number(pid);
    return a;
}

std::vector<int> SandboxNetwork::attach(QProcess &process, QStringList &arguments) {
    int info[2];
    int block[2];
    if (::pipe2(info, O_CLOEXEC) != 0) return {};
    if (::pipe2(block, O_CLOEXEC) != 0) {
        ::close(info[0]);
        ::close(info[1]);
        return {};
    }
    const qsizetype end = arguments.lastIndexOf(QStringLiteral("--"));
    const QStringList options{QStringLiteral("--info-fd"), QString::number(info[1]), QStringLiteral("--block-fd"),
                              QString::number(block[0])};
    for (qsizetype i = 0; i < options.size(); ++i) arguments.insert((end < 0 ? arguments.size() : end) + i, options[i]);
    new NetworkJoin(process, info[0], info[1], block[0], block[1]);
    return {info[1], block[0]};
}

} // namespace qh::platform::os
