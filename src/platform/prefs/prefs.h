#pragma once
#include "platform/prefs/key_value_store.h"

namespace qh::platform::prefs {

// The preference store: plain preference keys ("onboardingComplete", "zq_…", per-user keys
// ending in the uid, JSON text caches). Kept apart from the key-value box on purpose: each
// key belongs to exactly one of the two.
class Prefs final : public KeyValueStore {
public:
    explicit Prefs(const QString &path);

    // The process-wide store in the application-data folder, opened on first use.
    static Prefs &instance();
    // Closes the process-wide store; the next instance() opens it again under the
    // application-data folder of that moment (tests that change HOME).
    static void resetInstance();
    static QString defaultPath();
};

} // namespace qh::platform::prefs
