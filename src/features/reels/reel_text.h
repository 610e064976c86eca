#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// The text rules of the reel screens.
class ReelText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int LongDescription = 80;
    explicit ReelText(QObject *parent = nullptr) : QObject(parent) {}
    static ReelText *create(QQmlEngine *, QJSEngine *) { return new ReelText; }

    // Character references, escaped code points, named references, doubly mis-read UTF-8 and
    // escaped control characters turned into what a person should read; never fails.
    Q_INVOKABLE static QString decodeText(const QString &text);
    // 999 → "999", 1000 → "1.0K", 999999 → "1000.0K", 1000000 → "1.0M"; negatives plain.
    Q_INVOKABLE static QString formatCount(qint64 n);
    // "1 view", "12 views", "1.2K views"; likewise "like"/"likes".
    Q_INVOKABLE static QString countOf(qint64 n, const QString &one, const QString &many);
    // The decoded "title", or "scene_text" only when "title" is absent.
    static QString descriptionOf(const Json &item);
    Q_INVOKABLE static bool isLongDescription(const QString &text) { return text.size() > LongDescription; }
    // The videos home's texts of an item: the first non-blank of "scene_text", "title",
    // "description", "sceneText", "caption", trimmed; its first line; the hero's one-line
    // headline; and the hero's two-line synopsis, empty when the item has none.
    static QString videoDescriptionText(const Json &item);
    static QString firstLine(const QString &text);
    static QString heroHeadline(const Json &item);
    static QString heroSynopsisPreview(const Json &item);
    // "Just now", "5m", "3h", "2d", then month/day ("3/7") from 7 days on.
    static QString formatCommentTimestamp(platform::Timestamp at, platform::Timestamp now);
};

} // namespace qh
