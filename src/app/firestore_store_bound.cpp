/*
 * Measures the store folder on disk and deletes it when its files exceed a ceiling. check does the
 * walk and returns the outcome as a value with a log line, turning exceptions into a Failed
 * outcome; run applies it to the start-up folder and logs the line.
 */
#include "app/firestore_store_bound.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cmath>

#include "app/startup_log.h"

namespace qh {

namespace {
// Rounds to the nearest whole megabyte: 1572864 bytes is 1.5 MB and is reported as 2.
qint64 roundedMb(qint64 bytes) { return std::llround(double(bytes) / 1048576.0); }
} // namespace

FirestoreStoreBound::Outcome FirestoreStoreBound::check(const QString &baseFolder, qint64 ceiling) {
    Outcome out;
    // An empty base would turn the path into /firestore at the file system's root, which must
    // never be walked or deleted.
    if (baseFolder.isEmpty()) return out;
    const QString store = baseFolder + QStringLiteral("/firestore");
    const QFileInfo storeInfo(store);
    if (!storeInfo.exists()) return out;
    const QString ceilingMb = QString::number(ceiling / 1048576);
    try {
        qint64 sum = 0;
        QDirIterator it(store, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            // Only regular files count, so a link to a large file outside the folder cannot push
            // the sum over the ceiling.
            if (entry.isSymLink() || !entry.isFile()) continue;
            const qint64 size = entry.size();
            if (size < 0) continue;
            sum += size;
            // One byte over already decides the outcome, so the rest is not walked; the sum is
            // then a lower bound, hence the plus sign in the note.
            if (sum > ceiling) break;
        }
        out.bytes = sum;
        if (sum > ceiling) {
            // A false result can leave the folder partly deleted; it is reported as Failed, with
            // bytes still holding the sum. A sum equal to the ceiling does not get here.
            if (!QDir(store).removeRecursively()) throw std::runtime_error("could not delete " + store.toStdString());
            out.kind = Outcome::Kind::Cleared;
            out.note = QStringLiteral("firestore store exceeded %1 MB (%2+ MB) — CLEARED; it is a cache and the SDK LRU "
                                      "does not collect it on this platform")
                           .arg(ceilingMb)
                           .arg(roundedMb(sum));
        } else {
            out.kind = Outcome::Kind::Kept;
            out.note = QStringLiteral("firestore store %1 MB — under the %2 MB ceiling, kept").arg(roundedMb(sum)).arg(ceilingMb);
        }
    } catch (const std::exception &e) {
        out.kind = Outcome::Kind::Failed;
        out.note = QStringLiteral("firestore store check failed: ") + QString::fromUtf8(e.what());
    }
    return out;
}

void FirestoreStoreBound::run() {
    const Outcome outcome = check(StartupLog::baseFolder());
    // The note is empty only when the check was skipped, so a missing folder leaves no log line.
    if (!outcome.note.isEmpty()) StartupLog::note(outcome.note);
}

} // namespace qh
