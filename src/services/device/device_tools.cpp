/*
 * Keeps the facts of one agent run and answers whether a local file may be read and whether an id
 * names a video project. beginRun replaces the per-run facts, while newConversation also drops the
 * outside-words flag and the approval policy's created records. Both reset the wipe watch, which
 * is made at first use and which the path probe calls back into. The base planRound does nothing,
 * and the base execute fails with the tool's name.
 */
#include "services/device/device_tools.h"
#include <QDir>
#include <QFileInfo>
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/time/clock.h"
#include "services/device/approval_policy.h"
#include "services/device/device_policy.h"
#include "services/device/path_probe.h"
#include "services/device/wipe_watch.h"

namespace qh {

DeviceTools::DeviceTools() : DeviceTools(Options()) {}

DeviceTools::DeviceTools(Options options)
    : attended(options.attended), agentId(std::move(options.agentId)), conversationId(std::move(options.conversationId)) {}

// Defined here because the header only forward-declares WipeWatch, and destroying the unique_ptr
// needs the complete type.
DeviceTools::~DeviceTools() = default;

WipeWatch &DeviceTools::wipeWatch() {
    if (!_wipeWatch) _wipeWatch = std::make_unique<WipeWatch>(WipeWatch::machine());
    return *_wipeWatch;
}

PathProbe DeviceTools::_probe() {
    // The callbacks hold a bare pointer to the watch, so a probe must not outlive this object.
    // resetWipeWatch resets the watch in place, which keeps that pointer valid between runs.
    WipeWatch *watch = &wipeWatch();
    return PathProbe::machine([watch](const QStringList &paths) { return watch->wouldWipe(paths); },
                              [watch](const QStringList &paths) { return watch->tally(paths); });
}

void DeviceTools::resetWipeWatch() {
    if (_wipeWatch) _wipeWatch->reset();
}

void DeviceTools::forgetCreatedInConversation() { ApprovalPolicy::forgetCreated(); }

void DeviceTools::beginRun(const QString &previousAnswer, const QString &personMessage, const QStringList &personsWords) {
    _personsMessages = personsWords;
    _personMessage = personMessage.trimmed();
    _runStamp = QString::number(platform::Clock::current().now().micros());
    _previousAnswer = previousAnswer;
    _allowedInRun.clear();
    resetWipeWatch();
}

void DeviceTools::planRound(const RoundPlan &) {}

void DeviceTools::newConversation() {
    outsideWordsSeen = false;
    _personsMessages.clear();
    _personMessage.clear();
    _previousAnswer.clear();
    resetWipeWatch();
    forgetCreatedInConversation();
}

QCoro::Task<DeviceToolResult> DeviceTools::execute(QString tool, Json, Progress, ExecuteOptions) {
    co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + tool);
}

QCoro::Task<std::optional<QString>> DeviceTools::localReadRefusal(QString path) {
    DevicePolicy &policy = DevicePolicy::instance();
    co_await policy.load();
    if (policy.effectiveMode(QStringLiteral("local_files")) == DevicePolicy::Mode::Off)
        co_return QStringLiteral("Reading files is switched off on this computer.");
    const QFileInfo file(path);
    // Resolve links first: a link inside the home folder may point anywhere.
    const QString real = file.canonicalFilePath();
    // canonicalFilePath is empty for a missing file or a broken link, and a folder fails isFile,
    // so these share one answer.
    if (real.isEmpty() || !QFileInfo(real).isFile()) co_return QStringLiteral("There is no such file.");
    const QString home = QDir(QDir::homePath()).canonicalPath();
    // The added slash stops a sibling from matching: with home "/home/u", "/home/u2/a.txt" is
    // refused.
    if (home.isEmpty() || !real.startsWith(home + QLatin1Char('/')))
        co_return QStringLiteral("That file is outside your home folder.");
    // Only the parts below home are checked, the file name included: "docs/.git/config" is refused
    // for ".git", and so is a plain ".env".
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
