#pragma once
#include <QObject>
#include <memory>
#include <optional>

#include "native/window_backend.h"
#include "platform/channels/method_channel.h"

namespace qh {

// Answers "quarnhold/window_chrome": the floating chrome (on every workspace, dragged by its
// background) and the dark or light appearance of the main window.
class QuarnholdWindowChrome : public QObject {
    Q_OBJECT
public:
    static inline const QString ChannelName = QStringLiteral("quarnhold/window_chrome");
    // The floating collection behaviour: all workspaces, stationary, beside full-screen windows.
    static constexpr quint64 FloatingBehavior =
        WindowBackend::CanJoinAllSpaces | WindowBackend::Stationary | WindowBackend::FullScreenAuxiliary;

    QuarnholdWindowChrome(std::unique_ptr<WindowBackend> backend, platform::channels::Messenger &messenger,
                          QObject *parent = nullptr);

    WindowBackend &backend() const { return *_backend; }

    void setFloatingChrome(bool on);
    void applyAppearance(bool dark);

    std::optional<quint64> restingCollectionBehavior() const { return _restingCollectionBehavior; }
    std::optional<bool> restingMovableByBackground() const { return _restingMovableByBackground; }

private:
    std::unique_ptr<WindowBackend> _backend;
    platform::channels::MethodChannel _channel;
    // The window's own behaviour before the first floating change; captured once.
    std::optional<quint64> _restingCollectionBehavior;
    std::optional<bool> _restingMovableByBackground;
};

} // namespace qh
