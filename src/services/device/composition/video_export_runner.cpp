#include "services/device/composition/video_export_runner.h"

#include <QRegularExpression>
#include "platform/registry/registry.h"

namespace qh {

VideoExportRunner &VideoExportRunner::instance() {
    return *platform::Registry::instance().obtain<VideoExportRunner>(platform::PutOptions{.permanent = true});
}

bool VideoExportRunner::isJobId(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^export_[0-9a-f]{8,64}$"));
    return form.match(text).hasMatch();
}

QCoro::Task<VideoExportOutcome> VideoExportRunner::exportProject(Request) {
    VideoExportOutcome outcome;
    outcome.error = QStringLiteral("could not fetch the export worker: it is not available on this computer yet");
    co_return outcome;
}

} // namespace qh
