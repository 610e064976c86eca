#include "services/device/dispatcher/device_tools.h"
#include "services/device/computer/cua_driver.h"
#include "services/device/dispatcher/device_tool_names.h"
#include "services/device/dispatcher/device_tool_spec.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/local_library_access.h"
#include "services/local/local_service.h"
#include <QDir>
#include <QFileInfo>
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/approval/device_policy.h"
#include "services/device/files/path_probe.h"
#include "services/device/files/wipe_watch.h"

namespace qh {

DeviceTools::DeviceTools(bool attended, DeviceToolSeams seams)
    : attended(attended), localLibrary(std::make_shared<LocalLibraryAccess>()), _seams(std::move(seams)) {
    fillDefaultSeams(*this, _seams);
}

DeviceTools::~DeviceTools() = default;

WipeWatch &DeviceTools::wipeWatch() {
    if (!_wipeWatch) _wipeWatch = std::make_unique<WipeWatch>(WipeWatch::machine());
    return *_wipeWatch;
}

PathProbe DeviceTools::_probe() {
    WipeWatch *watch = &wipeWatch();
    return PathProbe::machine([watch](const QStringList &paths) { return watch->wouldWipe(paths); },
                              [watch](const QStringList &paths) { return watch->tally(paths); });
}

void DeviceTools::beginRun(const QString &lastAgentText, const QString &personMessage, const QStringList &personsWords) {
    _personsMessages = personsWords;
    _personMessage = personMessage.trimmed();
    _runStamp = QString::number(platform::Clock::current().now().micros());
    _lastAgentText = lastAgentText;
    // A fresh set: a step of the last run still in flight keeps its own.
    _answeredKeys = std::make_shared<QSet<QString>>();
    if (_wipeWatch) _wipeWatch->reset();
}

void DeviceTools::planRound(const RoundPlan &calls) {
    QStringList deletes;
    for (const auto &[name, arguments] : calls) {
        if (name != QLatin1String("file_op")) continue;
        if (json::text(arguments, "action").trimmed() != QLatin1String("delete")) continue;
        const QString path = json::text(arguments, "path").trimmed();
        if (!path.isEmpty()) deletes << path;
    }
    wipeWatch().planRound(deletes);
}

void DeviceTools::newConversation() {
    outsideWordsSeen = false;
    _personsMessages.clear();
    _personMessage.clear();
    _lastAgentText.clear();
    if (_wipeWatch) _wipeWatch->reset();
    ApprovalPolicy::forgetCreated();
}

const QStringList &DeviceTools::capabilityNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const DeviceToolSpec &row : deviceToolSpecs())
            if (row.advertised) out << row.name;
        return out;
    }();
    return names;
}

QCoro::Task<QStringList> DeviceTools::services() {
    using namespace device_tool;
    QStringList list{kActivityCoordinator, kRenderComposition, kExportProject, kRecordAppDemo,
                     kHyperframesAdd,      kFetchToLibrary,    kOpenEditor,    kCloseEditor};
    try {
        auto checking = LocalService::instance().isInstalled();
        if (co_await std::move(checking)) list << kLibrarySearch << kLibraryThumb << kLibraryPromote;
    } catch (const std::exception &) {
        // A check that fails counts as not installed.
    }
    DevicePolicy &policy = DevicePolicy::instance();
    co_await policy.load();
    auto levelling = CuaDriver::instance().advertisedLevel();
    if (const std::optional<QString> level = co_await std::move(levelling)) list << QStringLiteral("computer:") + *level;
    co_return policy.filterAdvertised(list);
}

QCoro::Task<QStringList> DeviceTools::advertisedCapabilities() {
    DevicePolicy &policy = DevicePolicy::instance();
    co_await policy.load();
    co_return policy.filterAdvertised(capabilityNames());
}

QCoro::Task<std::optional<QString>> DeviceTools::localReadRefusal(QString path) {
    DevicePolicy &policy = DevicePolicy::instance();
    co_await policy.load();
    if (policy.effectiveMode(device_tool::kLocalFiles) == DevicePolicy::Mode::Off)
        co_return QStringLiteral("Reading files is switched off on this computer.");
    const QFileInfo file(path);
    // Resolve links first: a link inside the home folder may point anywhere.
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile()) co_return QStringLiteral("There is no such file.");
    const QString home = QDir(QDir::homePath()).canonicalPath();
    if (home.isEmpty() || !real.startsWith(home + QLatin1Char('/')))
        co_return QStringLiteral("That file is outside your home folder.");
    for (const QString &part : real.mid(home.size() + 1).split(QLatin1Char('/')))
        if (part.startsWith(QLatin1Char('.'))) co_return QStringLiteral("That file is in a hidden folder.");
    if (LocalFilesTool::_refused(real)) co_return QStringLiteral("That location holds credentials.");
    co_return std::nullopt;
}

QCoro::Task<bool> DeviceTools::isVideoProjectId(QString id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('/'))) co_return false;
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    if (!project || !project->auth().currentUser()) co_return false;
    const QString uid = project->auth().currentUser()->uid;
    try {
        const platform::cloud::DocumentReference ref =
            project->db().collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("scene_lists")).doc(trimmed);
        auto reading = ref.get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        co_return doc.exists();
    } catch (const std::exception &) {
        co_return false;
    }
}

} // namespace qh
