#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <qcorotask.h>

namespace qh {

// Why a worker script could not be had; its text follows "could not fetch the … worker: ".
class WorkerScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One signed worker script the website publishes (the background export worker, the video
// driver): fetched with a conditional request into a folder of its own, kept when the website
// cannot give a better one, and never run unless its Ed25519 signature checks out.
//
// The signature travels in the script's first line, "// quarnhold-signature: <base64>", and
// signs every byte after that line. The public key is a build setting.
class WorkerScript {
public:
    struct Source {
        QString folder;           // where the script and its tag are kept
        QString scriptName;       // "export-worker.mjs"
        QString tagName;          // "export-worker.etag"
        QString address;          // "/studio/tools/export-worker.mjs" on the website
        QString marker;           // "QUARNHOLD BACKGROUND EXPORT"
        QString notTheScript;     // "export worker download was not the script"
        QString unavailable;      // "export worker unavailable (HTTP %1)", %1 the status
    };

    // The configured public key (raw 32 bytes); empty when the build names none.
    static QByteArray builtInPublicKey();

    // The path of a current, authentic script; throws WorkerScriptError.
    static QCoro::Task<QString> fetch(Source source, QString site, QByteArray publicKey);
    // The check made before every start of a script.
    static bool authentic(const QByteArray &script, const QByteArray &publicKey);
    static bool storedIsAuthentic(const QString &path, const QByteArray &publicKey);
};

} // namespace qh
