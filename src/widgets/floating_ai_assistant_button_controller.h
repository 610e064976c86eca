#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQuickItem;

namespace qh {

class MusicLibraryController;

// One floating assistant button: where it sits in its page, whether it is shown, how opaque it
// is, and what drags, long presses and taps do. The position is shared by every instance
// (FloatingAssistantShared). Sizes are design units; every scale factor is 1 on the desktop.
class FloatingAIAssistantButtonController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The page item the button is placed in (its size, and the tab it belongs to).
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY inputsChanged)
    Q_PROPERTY(double topInset READ topInset WRITE setTopInset NOTIFY inputsChanged)
    Q_PROPERTY(double bottomInset READ bottomInset WRITE setBottomInset NOTIFY inputsChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY inputsChanged)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY layoutChanged)
    Q_PROPERTY(QPointF facePosition READ facePosition NOTIFY layoutChanged)
    Q_PROPERTY(double faceOpacity READ faceOpacity NOTIFY layoutChanged)
    Q_PROPERTY(double side READ side CONSTANT)
public:
    static constexpr double Side = 58;
    static constexpr double Margin = 8;

    struct Bounds {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        bool operator==(const Bounds &) const = default;
    };

    explicit FloatingAIAssistantButtonController(QObject *parent = nullptr);
    ~FloatingAIAssistantButtonController() override;

    // The allowed range of the top-left corner; nullopt when the window is too small.
    static std::optional<Bounds> screenBounds(QSizeF screen, double topInset, double bottomInset);
    static QPointF clampPosition(QPointF position, const Bounds &bounds);
    static QPointF defaultPosition(QSizeF screen, double bottomInset, bool musicPlayerVisible);
    static QPointF shownPosition(std::optional<QPointF> custom, QPointF defaultPosition, QSizeF screen,
                                 bool musicPlayerVisible, const Bounds &bounds);
    // A track is loaded, the mini player is on screen and not expanded.
    static bool isMusicPlayerVisible(const MusicLibraryController *music);
    // The opacity of the face: `opacity` while nothing covers it, 0 otherwise.
    static double coveredOpacity(double opacity, int covers) { return covers < 1 ? opacity : 0; }

    QQuickItem *host() const;
    void setHost(QQuickItem *host);
    double topInset() const { return _topInset; }
    void setTopInset(double inset);
    double bottomInset() const { return _bottomInset; }
    void setBottomInset(double inset);
    double opacity() const { return _opacity; }
    void setOpacity(double opacity);
    bool locked() const { return _locked; }
    void setLocked(bool locked);

    bool shown() const { return _shown; }
    QPointF facePosition() const { return _facePosition; }
    double faceOpacity() const { return coveredOpacity(_opacity, _covers); }
    double side() const { return Side; }

    // Drag update by the finger's movement since the last update; ignored when locked.
    Q_INVOKABLE void dragBy(double dx, double dy);
    // End of a drag: saves the position.
    Q_INVOKABLE void dragEnded();
    // Long press: back to the default corner, keys removed, the reset message shown.
    Q_INVOKABLE void resetPosition();
    // The default tap action: opens the agent through the dock.
    Q_INVOKABLE void openAgent();
    // Recomputes the layout (size, insets, tab, music player).
    Q_INVOKABLE void refresh();

    static QString resetMessage() { return QStringLiteral("AI Assistant button reset to default position"); }

signals:
    void inputsChanged();
    void layoutChanged();

private:
    void watchMusic();
    QSizeF screen() const;

    QPointer<QQuickItem> _host;
    QPointer<MusicLibraryController> _music;
    QMetaObject::Connection _musicConnection;
    double _topInset = 0;
    double _bottomInset = 0;
    double _opacity = 1;
    bool _locked = false;
    bool _shown = false;
    int _covers = 0;
    Bounds _bounds;
    QPointF _facePosition;
};

} // namespace qh
