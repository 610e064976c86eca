#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The pictures the views hold. clear() forgets the copies kept on disk and makes every view that
// binds `generation` into its image source fetch its picture again, so a changed picture behind
// an unchanged address shows.
class ImageCache : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int generation READ generation NOTIFY cleared)
public:
    static ImageCache &instance();
    static ImageCache *create(QQmlEngine *, QJSEngine *);

    int generation() const { return _generation; }
    void clear();

signals:
    void cleared();

private:
    int _generation = 0;
};

} // namespace qh
