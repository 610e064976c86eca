#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The look shared by the cards the agent places in a chat thread: the tone of a status pill
// and the button surfaces. Colours are worked out on every read, so a card follows a change of
// theme at its next draw.
class ZqCardKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ZqCardKit(QObject *parent = nullptr) : QObject(parent) {}

    // "edited", "done", "waiting", "error", "muted".
    Q_INVOKABLE static QColor toneColor(const QString &tone, bool light, const QColor &accent);
    // Opacity of a whole button: busy, no action, or enabled.
    Q_INVOKABLE static double buttonOpacity(bool busy, bool hasAction);
    // Fill of a button by kind: "primary", "quiet" or "plain".
    Q_INVOKABLE static QColor buttonFill(const QString &kind, bool light, const QColor &accent);
    // The shadow under a button: {color, y, blur}; a blur of 0 for none (only an enabled
    // primary button casts one).
    Q_INVOKABLE static QVariantMap buttonShadow(bool primary, bool enabled, const QColor &accent);
    // The shadow of a card's outer box: {color, y, blur}.
    Q_INVOKABLE static QVariantMap cardShadow(bool light);
};

} // namespace qh
