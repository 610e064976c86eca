#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcorotask.h>

#include "services/recordings/model/teleprompter_script.h"

namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// The person's teleprompter scripts on this computer, each with its settings and filmed takes:
// one JSON array in the key-value box, most recently updated first; take videos in the
// "teleprompter_takes" folder. Read once a run; changes go to memory at once and to the box
// after. Nothing here makes scripts or takes: it shows, renames, stars and deletes what it finds.
class TeleprompterStore {
public:
    static inline const QString BoxKey = QStringLiteral("zq_teleprompter_scripts");

    // On the default box; tests give their own.
    explicit TeleprompterStore(platform::prefs::KeyValueStore *box = nullptr);
    static TeleprompterStore &instance();

    QList<TeleprompterScript> &all();
    TeleprompterScript *byId(const QString &id);
    void save(TeleprompterScript script);
    // Removes the take from its script, deletes its video when that lies in the takes folder, and
    // drops its poster frame. An unknown script changes nothing.
    QCoro::Task<> deleteTake(QString scriptId, QString takeId);
    void setTakeFavourite(const QString &scriptId, const QString &takeId, bool favourite);

    static QCoro::Task<QString> takesDir();
    // The stored path re-rooted into the takes folder by its file name once the folder is known.
    static QString resolveTakePath(const QString &stored);
    // The poster frame of a take: takes folder + "/thumbs/" + id + ".jpg"; empty for an id that
    // could name anything else.
    static QString posterPath(const QString &takeId);

private:
    platform::prefs::KeyValueStore &box();
    void persist(QList<TeleprompterScript> scripts);

    platform::prefs::KeyValueStore *_box;
    std::optional<QList<TeleprompterScript>> _scripts;
};

// The prompt about a take left unfinished; on the desktop there is never one to offer.
class PendingTakePrompt {
public:
    static QCoro::Task<> check();
};

// The teleprompter's speech-recognition sound-level hook: when speech was last heard, not how
// loud. Nothing on this computer feeds it yet.
class TeleprompterAsr {
public:
    bool listening = false;
    std::int64_t lastLevelAtMs = 0;

    void _onLevel(double level);
    static std::int64_t _nowMs();
};

} // namespace qh
