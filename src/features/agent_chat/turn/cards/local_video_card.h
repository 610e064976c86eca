#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/json.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// The words and the file of a video rendered on a computer, and the shape of a delivered
// video's area from its cover.
class LocalVideoCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static LocalVideoCard *create(QQmlEngine *, QJSEngine *) { return new LocalVideoCard; }

    Q_INVOKABLE static QString title(const QString &title);
    static QString subtitle(const std::optional<Json> &metadata, std::optional<qint64> durationSeconds);
    Q_INVOKABLE static QString subtitleOf(const QVariantMap &metadata, const QVariant &durationSeconds);
    // The playable file on this computer: the local path inside the product folder (links
    // resolved) when it exists there; empty otherwise.
    Q_INVOKABLE static QString playablePath(const QString &localPath);
    // Width ÷ height of a delivered video's area after its cover arrived.
    Q_INVOKABLE static double coverAspect(double current, double width, double height);
};

} // namespace qh
