/*
 * Places a draggable square button inside its host item and publishes where it sits, whether it
 * shows and how opaque it is. Changes of host size, insets, shared position or music player all
 * lead to refresh(), which derives the allowed range, picks the custom or default spot and emits
 * layoutChanged. A drag does not move the button directly: it writes to FloatingAssistantShared,
 * whose positionChanged brings each live controller back to refresh(). Nothing is shown until a
 * host is set and the saved position has been read.
 */
#include "widgets/floating_ai_assistant_button_controller.h"

#include <QQuickItem>
#include <algorithm>
#include "base/state/tab_visibility.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "kit/agent/agent_dock_controller.h"
#include "features/music/music_library_controller.h"
#include "widgets/floating_assistant_shared.h"

namespace qh {

namespace {
constexpr double EdgeGap = 16;
// Measured up from the screen bottom to the button's lower edge. It also marks the strip that
// shownPosition() keeps free for the mini player.
constexpr double LiftWithPlayer = 150;
constexpr double Lift = 70;
} // namespace

FloatingAIAssistantButtonController::FloatingAIAssistantButtonController(QObject *parent) : QObject(parent) {
    auto &shared = FloatingAssistantShared::instance();
    // The load is synchronous, so the signals of the very first load fire before the connections
    // below exist. This controller picks up the result when setHost() calls refresh().
    shared.ensureLoadStarted();
    connect(&shared, &FloatingAssistantShared::loadedChanged, this, &FloatingAIAssistantButtonController::refresh);
    connect(&shared, &FloatingAssistantShared::positionChanged, this, &FloatingAIAssistantButtonController::refresh);
    connect(&shared, &FloatingAssistantShared::agentButtonCoversChanged, this, [this] {
        _covers = FloatingAssistantShared::instance().agentButtonCovers();
        emit layoutChanged();
    });
    // The signal reports only later changes, so covers already present are read once here.
    _covers = shared.agentButtonCovers();
}

FloatingAIAssistantButtonController::~FloatingAIAssistantButtonController() = default;

std::optional<FloatingAIAssistantButtonController::Bounds>
FloatingAIAssistantButtonController::screenBounds(QSizeF screen, double topInset, double bottomInset) {
    // The smallest usable side is 2 * 8 + 58 = 74. The default QSizeF that screen() returns
    // without a host is negative and fails here too.
    if (screen.width() < 2 * Margin + Side || screen.height() < 2 * Margin + Side) return std::nullopt;
    Bounds b;
    b.minX = Margin;
    b.maxX = screen.width() - Side - Margin;
    b.minY = topInset + Margin;
    // For a 400 x 800 screen with insets 40 and 20, x runs from 8 to 334 and y from 48 to 714.
    b.maxY = screen.height() - Side - bottomInset - Margin;
    // Insets can cross the range even when the size check passed: height 100 with insets 20 and 20
    // gives minY 28 and maxY 14. Collapsing it to one point keeps std::clamp defined, which needs
    // low <= high.
    if (b.maxY < b.minY) b.maxY = b.minY;
    if (b.maxX < b.minX) b.maxX = b.minX;
    return b;
}

QPointF FloatingAIAssistantButtonController::clampPosition(QPointF p, const Bounds &b) {
    return {std::clamp(p.x(), b.minX, b.maxX), std::clamp(p.y(), b.minY, b.maxY)};
}

// Bottom right corner, not yet clamped. On 400 x 800 with bottom inset 20 this is (326, 652), or
// (326, 572) while the mini player shows.
QPointF FloatingAIAssistantButtonController::defaultPosition(QSizeF screen, double bottomInset, bool musicPlayerVisible) {
    const double lift = musicPlayerVisible ? LiftWithPlayer : Lift;
    return {screen.width() - Side - EdgeGap, screen.height() - Side - lift - bottomInset};
}

QPointF FloatingAIAssistantButtonController::shownPosition(std::optional<QPointF> custom, QPointF defaultPos,
                                                           QSizeF screen, bool musicPlayerVisible, const Bounds &bounds) {
    QPointF p = custom.value_or(defaultPos);
    // Only a custom spot needs moving, since the default one already includes the lift. At height
    // 800 the strip starts at 650, so a custom y of 700 is shown at 584. The stored position stays
    // as it was, and the button returns to it once the player is gone.
    if (custom && musicPlayerVisible && p.y() + Side > screen.height() - LiftWithPlayer)
        p.setY(screen.height() - LiftWithPlayer - Side - Margin);
    return clampPosition(p, bounds);
}

bool FloatingAIAssistantButtonController::isMusicPlayerVisible(const MusicLibraryController *music) {
    return music && music->hasCurrentTrack() && music->playerShown() && !music->playerExpanded();
}

QQuickItem *FloatingAIAssistantButtonController::host() const { return _host; }

void FloatingAIAssistantButtonController::setHost(QQuickItem *host) {
    if (_host == host) return;
    // Without this, size changes of the previous host would still trigger refresh().
    if (_host) disconnect(_host, nullptr, this, nullptr);
    _host = host;
    if (_host) {
        connect(_host, &QQuickItem::widthChanged, this, &FloatingAIAssistantButtonController::refresh);
        connect(_host, &QQuickItem::heightChanged, this, &FloatingAIAssistantButtonController::refresh);
    }
    emit inputsChanged();
    refresh();
}

void FloatingAIAssistantButtonController::setTopInset(double inset) {
    if (_topInset == inset) return;
    _topInset = inset;
    emit inputsChanged();
    refresh();
}

void FloatingAIAssistantButtonController::setBottomInset(double inset) {
    if (_bottomInset == inset) return;
    _bottomInset = inset;
    emit inputsChanged();
    refresh();
}

void FloatingAIAssistantButtonController::setOpacity(double opacity) {
    if (_opacity == opacity) return;
    _opacity = opacity;
    emit inputsChanged();
    // faceOpacity notifies through layoutChanged. Geometry does not depend on opacity, so a full
    // refresh() is not needed.
    emit layoutChanged();
}

void FloatingAIAssistantButtonController::setLocked(bool locked) {
    if (_locked == locked) return;
    _locked = locked;
    emit inputsChanged();
}

QSizeF FloatingAIAssistantButtonController::screen() const {
    return _host ? QSizeF(_host->width(), _host->height()) : QSizeF();
}

void FloatingAIAssistantButtonController::watchMusic() {
    // Looked up only when registered; a controller registered later is seen at the next refresh.
    auto found = platform::Registry::instance().isRegistered<MusicLibraryController>()
                     ? platform::Registry::instance().tryFind<MusicLibraryController>()
                     : nullptr;
    if (found.get() == _music.data()) return;
    // Drops the link to the previous controller before another is watched, so that only the
    // current one triggers refresh(). Disconnecting an empty connection does nothing.
    disconnect(_musicConnection);
    _music = found.get();
    if (_music)
        _musicConnection = connect(_music, &MusicLibraryController::changed, this, &FloatingAIAssistantButtonController::refresh);
}

void FloatingAIAssistantButtonController::refresh() {
    // Must come first, because the player test below reads _music.
    watchMusic();
    const auto &shared = FloatingAssistantShared::instance();
    const auto bounds = screenBounds(screen(), _topInset, _bottomInset);
    const bool shown = _host && TabVisibility::isActive(_host) && shared.loaded() && bounds;
    _shown = shown;
    // When the host is too small, the last bounds and face position are kept and only _shown turns
    // false.
    if (bounds) {
        _bounds = *bounds;
        const bool music = isMusicPlayerVisible(_music);
        const QPointF def = defaultPosition(screen(), _bottomInset, music);
        const std::optional<QPointF> custom =
            shared.hasCustomPosition() ? std::optional<QPointF>(shared.position()) : std::nullopt;
        _facePosition = shownPosition(custom, def, screen(), music, _bounds);
    }
    emit layoutChanged();
}

void FloatingAIAssistantButtonController::dragBy(double dx, double dy) {
    if (_locked || !_shown) return;
    auto &shared = FloatingAssistantShared::instance();
    const bool music = isMusicPlayerVisible(_music);
    // Clamping before the movement is added makes the drag respond at once. With a stored x of 500
    // and maxX 334, a drag of -10 gives 324; from the raw value it would give 490 and stay at 334.
    const QPointF base = shared.hasCustomPosition()
                             ? clampPosition(shared.position(), _bounds)
                             : clampPosition(defaultPosition(screen(), _bottomInset, music), _bounds);
    // Changes memory only; dragEnded() writes the result to the preference store.
    shared.setPosition(clampPosition(base + QPointF(dx, dy), _bounds), true);
}

void FloatingAIAssistantButtonController::dragEnded() {
    if (_locked) return;
    FloatingAssistantShared::instance().savePosition();
}

void FloatingAIAssistantButtonController::resetPosition() {
    if (_locked) return;
    auto &shared = FloatingAssistantShared::instance();
    // Removes only the stored keys. The setPosition() call that follows, with custom false, is
    // what ends the custom position in memory.
    shared.clearSavedPosition();
    shared.setPosition(defaultPosition(screen(), _bottomInset, isMusicPlayerVisible(_music)), false);
    platform::Message message;
    message.kind = QStringLiteral("snackbar");
    message.text = resetMessage();
    message.duration = std::chrono::seconds(2);
    message.style = {{QStringLiteral("floating"), true}, {QStringLiteral("margin"), 16}, {QStringLiteral("radius"), 8}};
    platform::Navigator::instance().messenger().show(std::move(message));
}

void FloatingAIAssistantButtonController::openAgent() {
    AgentDockController::ensureRegistered();
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[assistant-button] open"));
}

} // namespace qh
