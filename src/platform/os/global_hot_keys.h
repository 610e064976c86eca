#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace qh::platform::os {

// System-wide hot keys on X11: each key is grabbed on the root window of its own display
// connection (with and without Caps Lock and Num Lock), so it fires while another
// application is in front. Presses only; releases are ignored. Under Wayland (no X display)
// every registration fails with "global hot keys are not available on this desktop".
class GlobalHotKeys : public QObject {
public:
    enum Modifier : unsigned { Shift = 1u << 0, Control = 1u << 2, Alt = 1u << 3, Super = 1u << 6 };

    // nullptr display name: $DISPLAY.
    explicit GlobalHotKeys(QByteArray displayName = {}, QObject *parent = nullptr);
    ~GlobalHotKeys() override;

    // Grabs the key (an X keysym, such as 'a') with exactly these modifiers; empty text on
    // success, else why not (another program holds it, no display). `id` names it for unregister.
    QString registerKey(const QString &id, unsigned keysym, unsigned modifiers, std::function<void()> onPress);
    void unregisterKey(const QString &id);
    void unregisterAll();
    int count() const { return int(_keys.size()); }

    static constexpr const char *Unavailable = "global hot keys are not available on this desktop";

private:
    struct Library;
    struct Key {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        std::function<void()> onPress;
    };
    bool bind(QString *why);
    void grab(const Key &key, bool on);
    void readEvents();

    QByteArray _displayName;
    std::unique_ptr<Library> _lib;
    bool _tried = false;
    QSocketNotifier *_notifier = nullptr;
    std::map<QString, Key> _keys;
};

} // namespace qh::platform::os
