/*
 * Moves the desktop frame between sections and keeps the state drawn around the page. Forward
 * moves, back and forward all end in one routine that pops pushed pages, updates the current
 * section, signals, stores the section and announces it; they differ in how they treat the two
 * history stacks. Setters compare old and new values, derived ones included, so QML hears only of
 * real changes. The section and the rail's pinned choice are read from the key-value store at
 * start.
 */
#include "shell/shell_controller.h"

#include "kit/agent/device_presence_bar_model.h"

#include <QQmlComponent>
#include <algorithm>
#include <cmath>
#include "kit/core/window_geometry.h"
#include "shell/workspace/music/music_studio_popup.h"
#include "shell/zq_destination_table.h"
#include "platform/registry/announcer.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/navigator.h"

namespace qh {

DesktopShellController::DesktopShellController(platform::prefs::KeyValueStore &box, platform::Navigator *navigator,
                                               QObject *parent)
    : QObject(parent), _box(box), _navigator(navigator) {
    // The rail's marked section is derived from both the current section and the newest page's
    // parent, so a change of either is passed on as its own signal.
    connect(this, &DesktopShellController::currentChanged, this, &DesktopShellController::railDestinationChanged);
    connect(this, &DesktopShellController::pageLabelChanged, this, &DesktopShellController::railDestinationChanged);
}

DesktopShellController::~DesktopShellController() = default;

DesktopShellController &DesktopShellController::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    const auto shell = registry.obtain<DesktopShellController>(
        [] { return std::make_shared<DesktopShellController>(platform::prefs::KvBox::instance()); },
        {.permanent = true});
    registry.put<ShellImmersive>(shell, {.permanent = true});
    return *shell;
}

DesktopShellController &DesktopShellController::to() {
    return *platform::Registry::instance().find<DesktopShellController>();
}

void DesktopShellController::onInit() {
    // A missing or out-of-range value keeps the start values: reading never stops start-up.
    _current = storedDestination(_box);
    // An absent value leaves the rail pinned, the member's initial value.
    if (const auto pinned = _box.getBool(RailPinnedKey)) _railPinned = *pinned;
}

ZqDest DesktopShellController::storedDestination(platform::prefs::KeyValueStore &box) {
    if (const auto stored = box.getInt(LastDestinationKey))
        if (const auto dest = zqDestFromIndex(*stored)) return *dest;
    return ZqDest::journal;
}

void DesktopShellController::go(ZqDest dest) { show(dest, true); }

// With remember false the caller has already moved the history entries itself, as goBack and
// goForward do; recording here as well would add a duplicate and wipe the forward stack.
void DesktopShellController::show(ZqDest dest, bool remember) {
    if (beforeNavigate) beforeNavigate();
    MusicStudioPopup::instance().close();
    platform::Navigator &navigator = _navigator ? *_navigator : platform::Navigator::instance();
    if (hasPushedRoute()) {
        // Pops down to the root page. A refused back ends the loop, which would otherwise spin at
        // the same depth.
        while (navigator.depth() > 1)
            if (!navigator.back()) break;
    }
    // Choosing the section already shown still closes the popup and the pushed pages above, but
    // adds no history entry and announces nothing.
    if (dest == _current) return;
    if (remember) {
        // A 51st entry drops the oldest. A fresh choice also ends the forward path, since it
        // starts a new branch.
        _backHistory.append(_current);
        if (_backHistory.size() > MaxHistory) _backHistory.removeFirst();
        _forwardHistory.clear();
    }
    hideContextRail();
    // A section shown by a shortcut or the palette leaves the device roster behind.
    if (DevicePresenceBarModel *roster = DevicePresenceBarModel::openOne()) roster->closePopup();
    // Set before the signal, so that handlers reading the current section get the new one.
    _current = dest;
    emit currentChanged();
    _box.setInt(LastDestinationKey, zqDestIndex(dest));
    // However the page was chosen, a screen reader hears where the person now is: the keyboard
    // lands on one of its controls, which says nothing of the page.
    navigator.announcer().say(ZqDestinationTable::labelOf(zqDestIndex(dest)));
}

bool DesktopShellController::goBack() {
    platform::Navigator &navigator = _navigator ? *_navigator : platform::Navigator::instance();
    // A page opened over the section closes first, as its own back button would.
    if (hasPushedRoute() && navigator.back()) return true;
    if (_backHistory.isEmpty()) return false;
    // Must come before show, which overwrites _current. With A and B behind and C shown, going
    // back shows B, leaves A behind and puts C ahead; goForward then reverses exactly that.
    _forwardHistory.append(_current);
    show(_backHistory.takeLast(), false);
    return true;
}

bool DesktopShellController::goForward() {
    if (_forwardHistory.isEmpty()) return false;
    _backHistory.append(_current);
    show(_forwardHistory.takeLast(), false);
    return true;
}

void DesktopShellController::forgetPerson() {
    // The welcome page replaces every page; what stays is this frame's own state. The last
    // person's way back is theirs too.
    _backHistory.clear();
    _forwardHistory.clear();
    hideContextRail();
    // Both containers are emptied before the single signal, so no listener sees a label without
    // its parent or the reverse.
    if (!_pageLabels.isEmpty() || !_pageParents.isEmpty()) {
        _pageLabels.clear();
        _pageParents.clear();
        emit pageLabelChanged();
    }
    if (_current == ZqDest::journal) return;
    // Assigned directly rather than through go, which would put the last person's section back
    // into the history just cleared.
    _current = ZqDest::journal;
    emit currentChanged();
}

QString DesktopShellController::arrangement(int windowMode, bool playerFullScreen, bool immersive) {
    // The dock mode is tested first, so it wins even while the player is full screen or the page
    // immersive.
    if (windowMode == static_cast<int>(ZqWindowMode::dock)) return QStringLiteral("dock");
    if (playerFullScreen || immersive) return QStringLiteral("hiddenChrome");
    return QStringLiteral("normal");
}

bool DesktopShellController::showsNowPlayingBar(const QString &arrangement, bool hasTrack, bool fullPlayerOpen) {
    return arrangement == u"normal" && hasTrack && !fullPlayerOpen;
}

void DesktopShellController::goIndex(int index) {
    if (const auto dest = zqDestFromIndex(index)) go(*dest);
}

void DesktopShellController::setRailPinned(bool pinned) {
    if (pinned == _railPinned) return;
    // On a narrow window the rail is collapsed whatever the pin says, so pinning there signals the
    // pin alone. Storing the choice is left to toggleRail.
    const bool wasExpanded = railIsExpanded();
    _railPinned = pinned;
    emit railPinnedChanged();
    if (wasExpanded != railIsExpanded()) emit railIsExpandedChanged();
}

void DesktopShellController::toggleRail() {
    setRailPinned(!_railPinned);
    _box.setBool(RailPinnedKey, _railPinned);
}

QQmlComponent *DesktopShellController::contextRailChild() const { return _contextRailChild.data(); }

QString DesktopShellController::contextRailPlacement() const {
    if (!_contextRailChild) return {};
    return _compactWindow ? QStringLiteral("floating") : QStringLiteral("docked");
}

void DesktopShellController::showContextRail(const QString &title, QQmlComponent *child) {
    // Replacing one open panel with another changes title and content but not placement, so the
    // second signal is then skipped.
    const QString before = contextRailPlacement();
    _contextRailTitle = title;
    _contextRailChild = child;
    emit contextRailChanged();
    if (contextRailPlacement() != before) emit contextRailPlacementChanged();
}

void DesktopShellController::hideContextRail() {
    // The component is held by a QPointer, which turns null if it is destroyed elsewhere; the
    // title is tested too so that a leftover one is still cleared.
    if (!_contextRailChild && _contextRailTitle.isEmpty()) return;
    const QString before = contextRailPlacement();
    _contextRailChild = nullptr;
    _contextRailTitle.clear();
    emit contextRailChanged();
    if (contextRailPlacement() != before) emit contextRailPlacementChanged();
}

void DesktopShellController::onWindowWidth(double width) {
    const bool known = std::isfinite(width);
    // Both limits are exclusive: 819 is narrow and compact, 820 up to just under 1260 is compact
    // only, and 1260 is neither.
    const bool narrow = known && width < 820;
    const bool compact = known && width < 1260;
    const bool wasExpanded = railIsExpanded();
    if (narrow != _narrowWindow) {
        _narrowWindow = narrow;
        emit narrowWindowChanged();
    }
    if (compact != _compactWindow) {
        _compactWindow = compact;
        emit compactWindowChanged();
        // Placement depends on the compact flag only while a panel exists; without one it stays
        // empty.
        if (_contextRailChild) emit contextRailPlacementChanged();
    }
    if (wasExpanded != railIsExpanded()) emit railIsExpandedChanged();
}

void DesktopShellController::setRouteDepth(int depth) {
    if (depth == _routeDepth) return;
    _routeDepth = depth;
    emit routeDepthChanged();
}

void DesktopShellController::setPageLabel(const QString &key, const QString &label) {
    const QString before = pageLabel();
    // Entries keep their opening order and the last one is shown. With a "X" then b "Y",
    // relabelling a changes nothing visible and sends no signal, while clearing b brings "X" back.
    const auto at = std::find_if(_pageLabels.begin(), _pageLabels.end(), [&](const auto &entry) { return entry.first == key; });
    const int parentBefore = pageParent();
    if (label.isEmpty()) {
        if (at != _pageLabels.end()) _pageLabels.erase(at);
        // The parent goes with the label, so a host that reuses the key later does not inherit an
        // old section.
        _pageParents.remove(key);
    } else if (at != _pageLabels.end()) {
        at->second = label;
    } else {
        _pageLabels.append({key, label});
    }
    if (pageLabel() != before || pageParent() != parentBefore) emit pageLabelChanged();
}

int DesktopShellController::pageParent() const {
    return _pageLabels.isEmpty() ? -1 : _pageParents.value(_pageLabels.last().first, -1);
}

void DesktopShellController::setPageParent(const QString &key, int destIndex) {
    const int before = pageParent();
    // A parent may be set before its page has a label: it is kept under the key, and setPageLabel
    // signals once that page becomes the newest. An index that names no section removes the entry.
    if (zqDestFromIndex(destIndex)) _pageParents.insert(key, destIndex);
    else _pageParents.remove(key);
    if (pageParent() != before) emit pageLabelChanged();
}

void DesktopShellController::setImmersive(bool immersive) {
    if (immersive == _immersive) return;
    _immersive = immersive;
    emit immersiveChanged();
}

} // namespace qh
