#pragma once
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The verified badge's rules for QML: its size, its label and the explainer opener.
class VerifiedMarkActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static VerifiedMarkActions *create(QQmlEngine *, QJSEngine *) { return new VerifiedMarkActions; }

    // size: 0 tiny, 1 small, 2 medium; undefined or null pixels means "not given".
    Q_INVOKABLE static double pixelsFor(int size, const QVariant &pixels);
    Q_INVOKABLE static QString label();
    Q_INVOKABLE static void openExplainer();
};

} // namespace qh
