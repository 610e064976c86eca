#pragma once
#include <QObject>
#include <QDBusMessage>
#include <QVariant>
#include <optional>
#include "services/theme/app_theme_enums.h"

namespace qh {

// The desktop's light or dark preference, from the freedesktop settings portal
// ("org.freedesktop.appearance" "color-scheme"), followed while the app runs. The app's own
// palette cannot tell: it is the one the app sets.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(QObject *parent = nullptr);

    // Reads the preference once and listens for changes; false when no portal answers.
    bool start();
    // The preference now; none when the desktop states none (or no portal runs).
    std::optional<Brightness> preferred() const { return _preferred; }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else states nothing.
    static std::optional<Brightness> fromPortalValue(const QVariant &value);

signals:
    // The preference changed (to the value now in preferred()).
    void changed();

private slots:
    // SettingChanged(s group, s key, v value).
    void onSettingChanged(const QDBusMessage &message);

private:
    void take(const QVariant &value);
    std::optional<Brightness> _preferred;
};

} // namespace qh
