#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The common text component's rules: which exact titles carry the purple underline, which of
// those spread their column apart, and the default colour by brightness.
class SubTextRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static SubTextRules *create(QQmlEngine *, QJSEngine *) { return new SubTextRules; }

    Q_INVOKABLE static bool hasUnderline(const QString &text);
    // "General Chat" has the underline but stays centred.
    Q_INVOKABLE static bool spreadsChildren(const QString &text);
    Q_INVOKABLE static QColor defaultColor(bool light);
};

} // namespace qh
