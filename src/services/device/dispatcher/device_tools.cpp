#include "services/device/dispatcher/device_tools.h"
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

DeviceTools::DeviceTools(bool attended) : attended(attended) {}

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
    static const QStringList names{
        QStringLiteral("activity_coordinator"), QStringLiteral("render_composition"), QStringLiteral("export_project"),
        QStringLiteral("record_app_demo"), QStringLiteral("hyperframes_add"), QStringLiteral("library_search"),
        QStringLiteral("library_thumb"), QStringLiteral("library_promote"), QStringLiteral("list_blocks"),
        QStringLiteral("save_block"), QStringLiteral("browser_use"), QStringLiteral("social_post_browser"),
        QStringLiteral("account_sign_in"), QStringLiteral("linkedin_sponsor_browser"), QStringLiteral("local_files"),
        QStringLiteral("open_editor"), QStringLiteral("close_editor"), QStringLiteral("fetch_to_library"),
        QStringLiteral("mcp_tools"), QStringLiteral("mcp_call"), QStringLiteral("computer_use"),
        QStringLiteral("android_screen_open"), QStringLiteral("android_screen_sources"),
        QStringLiteral("android_screen_answer"), QStringLiteral("android_screen_close"), QStringLiteral("read_skill"),
        QStringLiteral("install_from_url"), QStringLiteral("notify_user"), QStringLiteral("run_command"),
        QStringLiteral("run_python"), QStringLiteral("music_control")};
    return names;
}

namespace {
// Whether the local media service is installed here. There is no local service on this
// computer yet, so the library services are not offered.
bool localMediaServiceInstalled() { return false; }

// The computer-use driver's level once computer use is enrolled here. There is no driver on
// this computer yet.
std::optional<QString> computerUseLevel() { return std::nullopt; }
} // namespace

QCoro::Task<QStringList> DeviceTools::services() {
    QStringList list{QStringLiteral("activity_coordinator"), QStringLiteral("render_composition"),
                     QStringLiteral("export_project"),       QStringLiteral("record_app_demo"),
                     QStringLiteral("hyperframes_add"),      QStringLiteral("fetch_to_library"),
                     QStringLiteral("open_editor"),          QStringLiteral("close_editor")};
    if (localMediaServiceInstalled())
        list << QStringLiteral("library_search") << QStringLiteral("library_thumb") << QStringLiteral("library_promote");
    DevicePolicy &policy = DevicePolicy::instance();
    co_await policy.load();
    const bool enrolled = policy.modeOverride(QStringLiteral("computer_use")) == DevicePolicy::Mode::Allow;
    if (enrolled) {
        if (const std::optional<QString> level = computerUseLevel()) list << QStringLiteral("computer:") + *level;
    }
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
    if (policy.effectiveMode(QStringLiteral("local_files")) == DevicePolicy::Mode::Off)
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
