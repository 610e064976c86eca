#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// What the desktop root (DesktopRoot.qml) shows for the window's mode: the application, kept
// laid out at its normal size but unpainted while parked, and over it the morph cover or the
// floating surface of the mode.
class DesktopRootState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit DesktopRootState(QObject *parent = nullptr) : QObject(parent) {}
    static DesktopRootState *create(QQmlEngine *, QJSEngine *) { return new DesktopRootState; }

    // While the window changes shape, and in the strip and the bubble.
    Q_INVOKABLE static bool parked(int mode, bool morphing);
    // "cover" while morphing, else "pill" in the strip, "bubble" in the bubble, "" otherwise.
    Q_INVOKABLE static QString surface(int mode, bool morphing);
    // The registrations of every frame build (DesktopEntry::wrapApp).
    Q_INVOKABLE static void wrap();
};

} // namespace qh
