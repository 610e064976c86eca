#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace qh {

// The decisions behind the application-wide chords (bound in DesktopShell.qml): which keys
// give way to a text field, which layer Escape peels, and the agent dock toggle. On Linux the
// chords use Ctrl; dictation keeps Control+M.
class DesktopShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit DesktopShortcuts(QObject *parent = nullptr);
    static DesktopShortcuts *create(QQmlEngine *, QJSEngine *) { return new DesktopShortcuts; }

    // True when the focused item is an editable text, or lies inside one; false without focus.
    Q_INVOKABLE static bool keyboardIsInATextField(QQuickItem *focused);

    // Whether Escape has a layer to peel: the palette, the studio overlay, the player's full
    // screen or full player, a context rail with a panel, or the dock.
    static bool hasLayer();
    // Peels the top layer only, in that order; false when there was none (the key goes on).
    Q_INVOKABLE static bool dismissTopLayer();

    // Ctrl+Shift+A: in the dock, folds it to its resting surface; elsewhere shows the agent
    // destination and opens the dock.
    Q_INVOKABLE static void toggleAgentDock();
    // True when Space belongs to the focused item: an editable text, or a control the keyboard
    // reached (a button, chip or switch that Space presses).
    static bool spaceBelongsToFocus(QQuickItem *focused);
    // Space plays or pauses only where it belongs to no focused item, and while a song is loaded.
    Q_INVOKABLE static bool canPlayPause(QQuickItem *focused);
    // Control+M: push-to-talk of the voice service.
    Q_INVOKABLE static void dictate();
};

} // namespace qh
