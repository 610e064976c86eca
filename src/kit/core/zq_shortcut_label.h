#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// Chord texts written as "Ctrl+1" turned into what the person reads. On Linux the chords are
// bound to Ctrl, so `of` gives the tidy Linux form ("Ctrl+1", "Ctrl+K", "Ctrl+Shift+A");
// `toMac` keeps the symbol form for the day a macOS build needs it.
class ZqShortcutLabel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // This platform's form of a chord text.
    Q_INVOKABLE static QString of(const QString &chord);
    static std::optional<QString> maybe(const std::optional<QString> &chord);

    // "Ctrl+1" → "⌘1", "Shift+Ctrl+P" → "⇧⌘P"; a single key or an unknown modifier word comes
    // back unchanged.
    static QString toMac(const QString &chord);
    static QString macKey(const QString &key);
    // "Ctrl K" → "Ctrl+K", "shift+ctrl+a" → "Ctrl+Shift+A"; same rules for what comes back unchanged.
    static QString toLinux(const QString &chord);
};

} // namespace qh
