#include "features/requests/review_media_view.h"
#include <QQmlEngine>

namespace qh {

ReviewMediaView::ReviewMediaView(QObject *parent) : QObject(parent) {}

ReviewMediaView *ReviewMediaView::create(QQmlEngine *, QJSEngine *) {
    // One for the process: the builders apply to every view of every engine.
    static QPointer<ReviewMediaView> one;
    if (!one) one = new ReviewMediaView(nullptr);
    QQmlEngine::setObjectOwnership(one.data(), QQmlEngine::CppOwnership);
    return one.data();
}

void ReviewMediaView::setPlayer(QQmlComponent *player) {
    if (_player == player) return;
    _player = player;
    emit changed();
}

void ReviewMediaView::setImage(QQmlComponent *image) {
    if (_image == image) return;
    _image = image;
    emit changed();
}

} // namespace qh
