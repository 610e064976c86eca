#pragma once
#include <QString>
#include <QtGlobal>

namespace qh {

// Bounds the cloud database's on-disk store folder "firestore" under the base folder before
// the client opens it: above 600 MB it is deleted, being only a cache. The embedded database
// of this platform keeps its documents in its own folder, never under this one.
class FirestoreStoreBound {
public:
    FirestoreStoreBound() = delete;

    static constexpr qint64 Ceiling = 629145600;

    struct Outcome {
        enum class Kind { Skipped, Kept, Cleared, Failed };
        Kind kind = Kind::Skipped;
        // The walked sum; when cleared, the partial sum at which the walk stopped.
        qint64 bytes = 0;
        // The start-up log line; empty when skipped.
        QString note;
    };

    // Walks base + "/firestore" without following links, summing file lengths and stopping as
    // soon as the sum exceeds `ceiling`; then deletes the folder or keeps it.
    static Outcome check(const QString &baseFolder, qint64 ceiling = Ceiling);
    // _boundFirestoreStoreOnDesktop: check() on the start-up base folder, noted in the log.
    static void run();
};

} // namespace qh
