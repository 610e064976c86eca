#pragma once
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The diff reader for views: parsed lines, the file path and what the diff block draws.
class DiffBlockFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static DiffBlockFormat *create(QQmlEngine *, QJSEngine *) { return new DiffBlockFormat; }

    Q_INVOKABLE static bool looksLikeDiff(const QString &text);
    Q_INVOKABLE static QVariantList parse(const QString &text);
    // The path, or null.
    Q_INVOKABLE static QVariant pathFrom(const QString &text);
    // {showHeader, path, added, removed, gutterDigits, rows: [{kind, number, sign, text}], footer}
    Q_INVOKABLE static QVariantMap layout(const QVariantList &lines, const QVariant &path, int maxLines);
};

} // namespace qh
