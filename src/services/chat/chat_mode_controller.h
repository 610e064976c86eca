#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The process-wide choice between public and private chat mode, kept across restarts.
class ChatModeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("use the shared instance")
    Q_PROPERTY(bool isPublic READ isPublic NOTIFY changed)
public:
    static inline const QString PrefKey = QStringLiteral("chat_mode_is_public");

    // The shared instance, public until the stored mode is loaded.
    static ChatModeController &instance();

    bool isPublic() const { return _isPublic; }
    // Loads the stored mode (public when none is stored).
    QCoro::Task<> initializeMode();
    // Flips the mode, stores it, then tells the listeners.
    QCoro::Task<> toggleMode();
    QCoro::Task<> _saveMode();

signals:
    void changed();

private:
    ChatModeController() = default;
    bool _isPublic = true;
};

} // namespace qh
