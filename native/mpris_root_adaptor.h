/*
 * Answers the MPRIS root interface with constants, so it needs nothing from the object it is
 * attached to. MprisService creates it as a child before registering itself, and that registration
 * exports it beside the player adaptor.
 */
#pragma once
#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace qh {

// org.mpris.MediaPlayer2: the application's identity; it cannot be raised or quit over the bus.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Quarnhold"); }
    // The desktop file's name without its ".desktop" ending, by which a client can look up the
    // icon and the display name.
    QString desktopEntry() const { return QStringLiteral("quarnhold"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Part of the interface, so callable; doing nothing agrees with canRaise() and canQuit() being
    // false.
    void Raise() {}
    void Quit() {}
};

} // namespace qh
