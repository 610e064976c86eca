#pragma once
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The floating assistant button's process-wide values, shared by every instance: the dragged
// or saved position, whether it has been read from the preference store, and the number of
// views that currently cover the button (agentButtonCovers).
class FloatingAssistantShared : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(int agentButtonCovers READ agentButtonCovers NOTIFY agentButtonCoversChanged)
public:
    static FloatingAssistantShared &instance();
    static FloatingAssistantShared *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    static QString xKey() { return QStringLiteral("ai_button_x_position"); }
    static QString yKey() { return QStringLiteral("ai_button_y_position"); }

    QPointF position() const { return _position; }
    bool loaded() const { return _loaded; }
    bool hasCustomPosition() const { return _hasCustomPosition; }
    int agentButtonCovers() const { return _covers; }

    // Reads the saved position once per process (the first instance built); loaded becomes
    // true when the read finished, whether it succeeded or not.
    void ensureLoadStarted();
    // A drag (custom = true) or a reset to the default (custom = false).
    void setPosition(QPointF position, bool custom);
    void savePosition() const;
    void clearSavedPosition() const;

    void addCover();
    void removeCover();

signals:
    void positionChanged();
    void loadedChanged();
    void agentButtonCoversChanged();

private:
    FloatingAssistantShared() = default;
    void loadSavedPosition();

    QPointF _position;
    bool _loaded = false;
    bool _hasCustomPosition = false;
    bool _loadStarted = false;
    int _covers = 0;
};

} // namespace qh
