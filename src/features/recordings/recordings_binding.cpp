/*
 * Ties two controllers held in the registry to the life of one QObject: construction obtains both,
 * destruction removes both.
 */
#include "features/recordings/recordings_binding.h"

#include "platform/registry/registry.h"

namespace qh {

RecordingsBinding::RecordingsBinding(QObject *parent) : QObject(parent), _controller(RecordingsController::obtain()), _videos(VideoLibraryController::obtain()) {}

RecordingsBinding::~RecordingsBinding() {
    // Whoever registered it: the screen's end ends the controller.
    platform::Registry::instance().remove<RecordingsController>();
    // The shared pointers are members and let go after this body, so both controllers still exist
    // during their removal.
    platform::Registry::instance().remove<VideoLibraryController>();
}

void RecordingsBinding::dependencies() {
    platform::Registry::instance().lazyPut<RecordingsController>([] { return std::make_shared<RecordingsController>(); });
}

} // namespace qh
