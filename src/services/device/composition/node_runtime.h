#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The Node.js that JavaScript tools run with: the folder holding `node`, found once per
// process (the answer "none" sticks too), the `node` and `npx` in it, and the environment
// that puts that folder first on PATH. Looked for in QUARNHOLD_NODE_BIN, the runtime shipped
// with the app (<executable folder>/../lib/quarnhold/node/bin), `which node` on the person's
// search path, then the usual install folders and nvm's versions, newest first.
class NodeRuntime {
public:
    NodeRuntime() = delete;

    static constexpr const char *BinVariable = "QUARNHOLD_NODE_BIN";
    static constexpr int WhichLimitSeconds = 15;

    static QCoro::Task<std::optional<QString>> binDir();
    static QCoro::Task<bool> isAvailable();
    static QCoro::Task<std::optional<QString>> node();
    static QCoro::Task<std::optional<QString>> npx();
    // The extra entries with PATH = the bin folder, ":" and the extra PATH when there is one,
    // then the person's search path (UserPath::environment); added to the app's environment.
    static QCoro::Task<QHash<QString, QString>> environment(QHash<QString, QString> extra = {});
    static QString bundledBinDir();

    // The install folders to look in, in order; the home folder's rows only when it is known.
    static QStringList _candidates(const QString &home);
    // -1, 0 or 1; a leading "v" is dropped, missing and non-numeric parts count as 0.
    static int _compareVersions(const QString &a, const QString &b);
    static QCoro::Task<std::optional<QString>> _tool(QString name);

    // What the first probe looks at; the process's own values in production.
    struct ProbeInputs {
        QString chosenBin;   // QUARNHOLD_NODE_BIN
        QString bundledBin;  // bundledBinDir()
        QStringList candidates;  // _candidates(HOME, else USERPROFILE)
        // The folder of the `node` that `which` finds, or none.
        std::function<QCoro::Task<std::optional<QString>>()> whichNode;
    };
    static ProbeInputs _processInputs();
    // The probe's steps in order; the first that finds `node` answers.
    static QCoro::Task<std::optional<QString>> _probe(ProbeInputs inputs);
    // `which node` through /bin/sh on the person's search path, within WhichLimitSeconds.
    static QCoro::Task<std::optional<QString>> _whichNode();
    static QCoro::Task<QHash<QString, QString>> _environmentWith(std::optional<QString> bin, QHash<QString, QString> extra);
};

} // namespace qh
