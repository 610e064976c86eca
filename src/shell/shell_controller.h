#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <utility>
#include "kit/core/shell_immersive.h"
#include "shell/desktop_destinations.h"
#include "platform/registry/registry.h"

class QQmlComponent;
class QQmlEngine;
class QJSEngine;

namespace qh::platform {
class Navigator;
namespace prefs { class KeyValueStore; }
}

namespace qh {

// The desktop frame's state: the destination shown, the rail's pinned choice, the width
// flags, the context rail, the page depth and the hidden-chrome flag. One permanent registry
// entry; `go` is the one way to show a section. Destinations are passed to QML as indices.
class DesktopShellController : public QObject, public platform::RegistryLifecycle, public ShellImmersive {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE(<QQmlComponent>)
    Q_PROPERTY(int current READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(bool railPinned READ railPinned NOTIFY railPinnedChanged)
    Q_PROPERTY(bool narrowWindow READ narrowWindow NOTIFY narrowWindowChanged)
    Q_PROPERTY(bool compactWindow READ compactWindow NOTIFY compactWindowChanged)
    Q_PROPERTY(bool railIsExpanded READ railIsExpanded NOTIFY railIsExpandedChanged)
    Q_PROPERTY(QQmlComponent *contextRailChild READ contextRailChild NOTIFY contextRailChanged)
    Q_PROPERTY(QString contextRailTitle READ contextRailTitle NOTIFY contextRailChanged)
    // Where the rail's panel shows: "docked" beside the page from 1260 wide, "floating" over the
    // page's right edge on a narrower window (a panel the person opened always shows), "" when
    // there is none.
    Q_PROPERTY(QString contextRailPlacement READ contextRailPlacement NOTIFY contextRailPlacementChanged)
    Q_PROPERTY(int routeDepth READ routeDepth NOTIFY routeDepthChanged)
    Q_PROPERTY(bool hasPushedRoute READ hasPushedRoute NOTIFY routeDepthChanged)
    Q_PROPERTY(bool immersive READ immersive WRITE setImmersive NOTIFY immersiveChanged)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY pageLabelChanged)
    Q_PROPERTY(int pageParent READ pageParent NOTIFY pageLabelChanged)
    // The section the rail marks: the parent of a page open over the destination (a page the
    // palette opened belongs to its own section), else the destination.
    Q_PROPERTY(int railDestination READ railDestination NOTIFY railDestinationChanged)
public:
    static inline const QString LastDestinationKey = QStringLiteral("zq_desktop_last_destination");
    static inline const QString RailPinnedKey = QStringLiteral("zq_desktop_rail_pinned");

    // navigator: whose pushed pages `go` pops; nullptr is the process navigator.
    explicit DesktopShellController(platform::prefs::KeyValueStore &box, platform::Navigator *navigator = nullptr,
                                    QObject *parent = nullptr);
    ~DesktopShellController() override;

    // Registers the permanent controller over the default box when none is registered, and
    // under ShellImmersive for the pages that fill the window.
    static DesktopShellController &ensureRegistered();
    // The registered controller; throws platform::RegistryError when none is registered.
    static DesktopShellController &to();
    static DesktopShellController *create(QQmlEngine *, QJSEngine *) { return &ensureRegistered(); }

    void onInit() override;

    ZqDest current() const { return _current; }
    // The destination a start opens on: the one stored in box, else the first.
    static ZqDest storedDestination(platform::prefs::KeyValueStore &box);
    int currentIndex() const { return zqDestIndex(_current); }
    bool railPinned() const { return _railPinned; }
    bool narrowWindow() const { return _narrowWindow; }
    bool compactWindow() const { return _compactWindow; }
    bool railIsExpanded() const { return _railPinned && !_narrowWindow; }
    QQmlComponent *contextRailChild() const;
    QString contextRailTitle() const { return _contextRailTitle; }
    QString contextRailPlacement() const;
    int routeDepth() const { return _routeDepth; }
    bool hasPushedRoute() const { return _routeDepth > 1; }
    bool immersive() const { return _immersive; }
    void setImmersive(bool immersive) override;
    // What the breadcrumb names after the destination: the label of the newest labelled page
    // or dialog still open, empty when none is.
    QString pageLabel() const { return _pageLabels.isEmpty() ? QString() : _pageLabels.last().second; }
    // A page or dialog (by its host's key) names what it shows; an empty label takes its
    // name back. A later label of an open host keeps its place under newer ones.
    Q_INVOKABLE void setPageLabel(const QString &key, const QString &label);
    // The section the newest labelled page belongs to, whatever section it was opened from
    // (Music Studio is Music's); -1 when it names none.
    int pageParent() const;
    int railDestination() const { return pageParent() >= 0 ? pageParent() : currentIndex(); }
    Q_INVOKABLE void setPageParent(const QString &key, int destIndex);

    void go(ZqDest dest);
    // Back closes a page opened over the section, else shows the section shown before;
    // forward undoes a back. False when there is nowhere to go.
    Q_INVOKABLE bool goBack();
    Q_INVOKABLE bool goForward();
    static constexpr int MaxHistory = 50;
    // Sign-out: the next person starts on the first destination, with no rail or label of the last one.
    void forgetPerson();
    // QML's form: an index outside 0..17 is ignored.
    Q_INVOKABLE void goIndex(int index);
    Q_INVOKABLE void toggleRail();
    Q_INVOKABLE void showContextRail(const QString &title, QQmlComponent *child);
    Q_INVOKABLE void hideContextRail();
    // The shell's width after each layout; NaN makes both flags false.
    Q_INVOKABLE void onWindowWidth(double width);
    // Written only by the route observer.
    void setRouteDepth(int depth);

    // The frame's arrangement: "dock" in the dock window mode, else "hiddenChrome" while the
    // player is full screen or the page is immersive, else "normal".
    Q_INVOKABLE static QString arrangement(int windowMode, bool playerFullScreen, bool immersive);
    // The now-playing bar: normal arrangement, a current song (a restored one too), full player closed.
    Q_INVOKABLE static bool showsNowPlayingBar(const QString &arrangement, bool hasTrack, bool fullPlayerOpen);

    // Runs at the start of every `go`; the desktop entry sets it once.
    std::function<void()> beforeNavigate;

signals:
    void currentChanged();
    void railPinnedChanged();
    void narrowWindowChanged();
    void compactWindowChanged();
    void railIsExpandedChanged();
    void contextRailChanged();
    void contextRailPlacementChanged();
    void routeDepthChanged();
    void immersiveChanged();
    void pageLabelChanged();
    void railDestinationChanged();

private:
    void setRailPinned(bool pinned);
    void show(ZqDest dest, bool remember);

    platform::prefs::KeyValueStore &_box;
    platform::Navigator *_navigator;
    ZqDest _current = ZqDest::journal;
    bool _railPinned = true;
    bool _narrowWindow = false;
    bool _compactWindow = false;
    QPointer<QQmlComponent> _contextRailChild;
    QString _contextRailTitle;
    int _routeDepth = 1;
    bool _immersive = false;
    QList<std::pair<QString, QString>> _pageLabels;  // key, label; oldest first
    QList<ZqDest> _backHistory, _forwardHistory;      // newest last
    QHash<QString, int> _pageParents;                 // key, destination index
};

} // namespace qh
