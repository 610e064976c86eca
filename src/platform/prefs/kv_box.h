#pragma once
#include "platform/prefs/key_value_store.h"

namespace qh::platform::prefs {

// The default key-value box ("app_color_theme", "health_profile_v1", "snap:…" snapshots,
// window keys). Its own file, never shared with the preference store.
class KvBox final : public KeyValueStore {
public:
    explicit KvBox(const QString &path);

    // The process-wide default box in the application-data folder, opened on first use.
    static KvBox &instance();
    // Starts opening the process-wide box on a worker thread, so that making its file (which
    // waits for the disk) overlaps the caller's own work; instance() waits for it.
    static void openInBackground();
    // Closes the process-wide box; the next instance() opens it again under the
    // application-data folder of that moment (tests that change HOME).
    static void resetInstance();
    static QString defaultPath();
};

} // namespace qh::platform::prefs
