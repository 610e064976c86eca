#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "features/recordings/recordings_controller.h"
#include "features/recordings/video_library_controller.h"

namespace qh {

// The recordings screen's hold on its controller: the registered one, else a new one
// registered now; when the screen goes the controller is taken out of the registry (its
// closing step runs), so the next opening starts fresh.
class RecordingsBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::RecordingsController *controller READ controller CONSTANT)
    // The Video tab's controller, held and released the same way.
    Q_PROPERTY(qh::VideoLibraryController *videos READ videos CONSTANT)
public:
    explicit RecordingsBinding(QObject *parent = nullptr);
    ~RecordingsBinding() override;
    RecordingsController *controller() const { return _controller.get(); }
    VideoLibraryController *videos() const { return _videos.get(); }
    // Registers the controller lazily: made at the first lookup.
    static void dependencies();

private:
    std::shared_ptr<RecordingsController> _controller;
    std::shared_ptr<VideoLibraryController> _videos;
};

} // namespace qh
