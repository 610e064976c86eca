/*
 * Holds the one button position and cover count that all controllers read, and moves the position
 * to and from the preference store. ensureLoadStarted() fills it once, setPosition() changes it in
 * memory and announces it, and savePosition() writes it out separately. Store exceptions are
 * caught and logged, so the in-memory position keeps working without the store.
 */
#include "widgets/floating_assistant_shared.h"

#include <QDebug>
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"

namespace qh {

FloatingAssistantShared &FloatingAssistantShared::instance() {
    // A permanent registry entry, kept from QML by the registry.
    return *platform::Registry::instance().obtain<FloatingAssistantShared>(
        [] { return std::shared_ptr<FloatingAssistantShared>(new FloatingAssistantShared); },
        platform::PutOptions{.permanent = true});
}

void FloatingAssistantShared::ensureLoadStarted() {
    if (_loadStarted) return;
    _loadStarted = true;
    // Runs before _loaded is set, so a listener to loadedChanged already finds the saved position
    // in place.
    loadSavedPosition();
    _loaded = true;
    emit loadedChanged();
}

void FloatingAssistantShared::loadSavedPosition() {
    try {
        auto &prefs = platform::prefs::Prefs::instance();
        const auto x = prefs.getDouble(xKey());
        const auto y = prefs.getDouble(yKey());
        // Both coordinates are required; with one missing, the default position stays in use.
        if (x && y) {
            _hasCustomPosition = true;
            _position = QPointF(*x, *y);
            emit positionChanged();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error loading AI button position: ") + QString::fromUtf8(e.what());
    }
}

void FloatingAssistantShared::setPosition(QPointF position, bool custom) {
    // Set before the equality check, so a reset that lands on the same point still ends the custom
    // state.
    _hasCustomPosition = custom;
    if (_position == position) return;
    _position = position;
    emit positionChanged();
}

void FloatingAssistantShared::savePosition() const {
    try {
        auto &prefs = platform::prefs::Prefs::instance();
        prefs.setDouble(xKey(), _position.x());
        prefs.setDouble(yKey(), _position.y());
        // A refused write raises no exception here, so the sync state is checked as well.
        if (!prefs.isSynced()) qDebug().noquote() << QStringLiteral("Error saving AI button position: the store refused the write");
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error saving AI button position: ") + QString::fromUtf8(e.what());
    }
}

void FloatingAssistantShared::clearSavedPosition() const {
    try {
        auto &prefs = platform::prefs::Prefs::instance();
        prefs.remove(xKey());
        prefs.remove(yKey());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error clearing AI button position: ") + QString::fromUtf8(e.what());
    }
}

void FloatingAssistantShared::addCover() {
    ++_covers;
    emit agentButtonCoversChanged();
}

// Must balance an earlier addCover(). Two overlapping views count 1, 2, 1, 0, and the face returns
// only at 0.
void FloatingAssistantShared::removeCover() {
    --_covers;
    emit agentButtonCoversChanged();
}

} // namespace qh
