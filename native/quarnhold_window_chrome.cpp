/*
 * Applies two window settings, each asked for by a channel call with one boolean, through a window
 * backend. The first floating change records the window's own behaviour, and turning floating off
 * puts that record back. Both settings end by having the shadow refreshed when there is a window.
 */
#include "native/quarnhold_window_chrome.h"

#include <QPointer>

namespace qh {

using platform::channels::MethodResult;

QuarnholdWindowChrome::QuarnholdWindowChrome(std::unique_ptr<WindowBackend> backend,
                                             platform::channels::Messenger &messenger, QObject *parent)
    : QObject(parent), _backend(std::move(backend)), _channel(ChannelName, messenger) {
    _channel.setMethodCallHandler([self = QPointer(this)](const QString &method, const QVariant &arguments,
                                                          MethodResult result) {
        if (!self) {
            result.success();
            return;
        }
        // The argument is checked before the method name.
        if (arguments.typeId() != QMetaType::Bool) {
            result.error(QStringLiteral("bad_args"), method + QStringLiteral(" expects a bool"));
            return;
        }
        const bool value = arguments.toBool();
        if (method == u"setFloatingChrome") {
            self->setFloatingChrome(value);
            result.success();
        } else if (method == u"setDarkMode") {
            self->applyAppearance(value);
            result.success();
        } else {
            result.notImplemented();
        }
    });
}

void QuarnholdWindowChrome::setFloatingChrome(bool on) {
    // Without a window nothing is recorded, so the resting values come from a real window; the
    // channel call is still answered with success.
    if (!_backend->hasWindow()) return;
    // Recorded once only: a second "on" would otherwise take the floating values for the window's
    // own, and "off" could not undo them.
    if (!_restingCollectionBehavior) {
        _restingCollectionBehavior = _backend->collectionBehavior();
        _restingMovableByBackground = _backend->isMovableByBackground();
    }
    if (on) {
        _backend->setCollectionBehavior(FloatingBehavior);
        _backend->setMovableByBackground(true);
    } else {
        _backend->setCollectionBehavior(*_restingCollectionBehavior);
        _backend->setMovableByBackground(_restingMovableByBackground.value_or(false));
    }
    _backend->invalidateShadow();
}

void QuarnholdWindowChrome::applyAppearance(bool dark) {
    // The application's appearance needs no window, so it is set before the check.
    _backend->setApplicationAppearance(dark);
    if (_backend->hasWindow()) {
        _backend->setWindowAppearance(dark);
        _backend->invalidateShadow();
    }
}

} // namespace qh
