/*
 * Collects the onboarding answers and takes one avatar job from photo upload through start,
 * waiting and finalizing to the switch to the new avatar. The job's id is kept in _executionId and
 * in the user's document under pendingAvatarTask, so that a later run can resume it. While the
 * server works, a document listener or a direct status request reports progress, and both lead to
 * _finalizeAvatarCreation() or failGeneration(). _generationStarted, _generationSettled and
 * _listenGeneration keep repeated starts, ticks and late callbacks from acting twice. Coroutines
 * hold a QPointer to the controller and test it after a wait before they touch members.
 */
#include "features/onboarding/first_time_flow_controller.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "base/cloud/app_cloud.h"
#include "features/onboarding/sign_in_routes.h"
#include "features/preferences/preferences_controller.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "services/avatar/avatar_option.h"
#include "services/avatar/current_avatar_service.h"
#include "services/storage/storage_accounting.h"
#include "services/storage/storage_grant.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

void flowLog(const QString &line) { qDebug().noquote() << line; }

QString flowError(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Throws when the database is not open, so the callers build the reference inside their try
// blocks, where this ends as a logged error like a failed read or write.
platform::cloud::DocumentReference flowUserDoc(const QString &uid) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");
    return db->doc(QStringLiteral("users/") + uid);
}

// Text entries of a server answer; numbers and other kinds read as their text.
QString answerText(const Json &answer, std::string_view key) { return json::scalarText(answer, key); }

// An unset field and an empty text differ here: setting "" on a field that was never set stores it
// and emits answersChanged(), while setting "" a second time does nothing.
void setText(std::optional<QString> &field, const QString &value, FirstTimeFlowController *owner) {
    if (field == value) return;
    field = value;
    emit owner->answersChanged();
}

// Only keys and outcomes go to the log, never the person's answers.
QString answerKeys(const Json &answer) {
    // An answer that is not an object has no keys and reads as {}.
    QStringList keys;
    if (answer.is_object())
        for (const auto &item : answer.items()) keys << QString::fromStdString(item.key());
    return QStringLiteral("{") + keys.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

FirstTimeFlowController::FirstTimeFlowController(QObject *parent) : QObject(parent) {}

// Cancels the subscription and raises the listening number, so no snapshot is handled for a
// controller that is going away.
FirstTimeFlowController::~FirstTimeFlowController() { stopListeningToAvatarGeneration(); }

std::shared_ptr<FirstTimeFlowController> FirstTimeFlowController::ensureRegistered() {
    platform::Registry &registry = platform::Registry::instance();
    // The guard needs a name: it then lives until the function returns and covers obtain(),
    // whereas an unnamed temporary would end at its own semicolon.
    const platform::Registry::ScopeGuard outsideAnyPage(registry, QString());
    return registry.obtain<FirstTimeFlowController>();
}

// Name, bio and description are trimmed before they are compared, so " Nova " after "Nova" is no
// change and emits nothing. Path, age and gender are stored as given.
void FirstTimeFlowController::setAvatarName(const QString &name) { setText(_avatarName, name.trimmed(), this); }
void FirstTimeFlowController::setSelfiePath(const QString &path) { setText(_selfiePath, path, this); }
void FirstTimeFlowController::setAge(const QString &age) { setText(_age, age, this); }
void FirstTimeFlowController::setGender(const QString &gender) { setText(_gender, gender, this); }
void FirstTimeFlowController::setBio(const QString &bio) { setText(_bio, bio.trimmed(), this); }
void FirstTimeFlowController::setAvatarDescription(const QString &description) {
    setText(_avatarDescription, description.trimmed(), this);
}

// The three belong together: with the path gone but the uploaded address kept, creationRequest()
// would still send the old photo as the reference.
void FirstTimeFlowController::dropPhoto() {
    _selfiePath.reset();
    _referenceImageUrl.reset();
    _useSelfieAsIs = false;
    emit answersChanged();
}

void FirstTimeFlowController::setUseSelfieAsIs(bool asIs) {
    if (_useSelfieAsIs == asIs) return;
    _useSelfieAsIs = asIs;
    emit answersChanged();
}

void FirstTimeFlowController::setRequestedStyles(const QStringList &styles) {
    if (_requestedStyles == styles) return;
    _requestedStyles = styles;
    emit answersChanged();
}

// A second answer to the same question replaces the first, as the question's text is the key.
void FirstTimeFlowController::setQuestionAnswer(const QString &question, const QString &answer) {
    _questionAnswers.insert(question, answer);
    emit answersChanged();
}

// The signal goes out on a real change only, so the many paths that set the flag again do not wake
// the view for nothing.
void FirstTimeFlowController::setGenerating(bool on) {
    if (_isGenerating == on) return;
    _isGenerating = on;
    emit isGeneratingChanged();
}

void FirstTimeFlowController::setFailed(bool failed) {
    if (_generationFailed == failed) return;
    _generationFailed = failed;
    emit generationFailedChanged();
}

// Emits without comparing, unlike the setters above; setting an equal result still notifies the
// listeners.
void FirstTimeFlowController::setAvatarResult(Json result) {
    _avatarResult = std::move(result);
    emit avatarResultChanged();
}

QVariantMap FirstTimeFlowController::avatarResultMap() const {
    // Goes through JSON text to get from one JSON type to the other. A result that is not an
    // object comes out as an empty map.
    return QJsonDocument::fromJson(QByteArray::fromStdString(_avatarResult.dump())).object().toVariantMap();
}

QStringList FirstTimeFlowController::styleNames() {
    return {QStringLiteral("Cinematic"), QStringLiteral("Editorial"), QStringLiteral("Futuristic"), QStringLiteral("Minimal"),
            QStringLiteral("Luxury"),    QStringLiteral("Streetwear"), QStringLiteral("Anime"),     QStringLiteral("Fantasy"),
            QStringLiteral("Cyberpunk"), QStringLiteral("Elegant"),   QStringLiteral("Vintage"),    QStringLiteral("Abstract")};
}

QCoro::Task<> FirstTimeFlowController::pickPhoto(bool asIs) {
    QPointer self(this);
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose from Library");
    request.nameFilters = {QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.heic)")};
    request.imageLimits = platform::ImagePickLimits{80, 0, 0};
    request.folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    try {
        auto picking = platform::Pickers::current().pickFile(std::move(request));
        const std::optional<QString> path = co_await std::move(picking);
        // No path means the person closed the picker, and the photo chosen earlier stays in place.
        if (!self || !path) co_return;
        // The address belongs to the previous photo. Left set, it would make _uploadSelfie()
        // return early, and the new photo would not be sent.
        _referenceImageUrl.reset();
        setSelfiePath(*path);
        setUseSelfieAsIs(asIs);
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Error picking image: ") + flowError(e));
    }
}

void FirstTimeFlowController::choosePhoto(bool asIs) {
    platform::fireAndForget(pickPhoto(asIs), QStringLiteral("[first-time-flow] photo"));
}

void FirstTimeFlowController::backToWelcome() { SignInRoutes::replaceAll(QString::fromLatin1(SignInRoutes::WelcomeLogin)); }

void FirstTimeFlowController::proceedFromName() {
    if (!canProceedFromName()) return;
    // The upload is started and not waited for, so the next screen opens at once.
    // _startGeneration() waits for it later, at the point where the address is needed.
    if (_selfiePath && !_selfiePath->isEmpty())
        platform::fireAndForget(uploadSelfieEarly(), QStringLiteral("[first-time-flow] selfie"));
    SignInRoutes::push(QString::fromLatin1(SignInRoutes::AvatarDescription));
}

void FirstTimeFlowController::proceedFromDescription(const QString &description, const QStringList &styles) {
    if (description.trimmed().isEmpty()) return;
    setAvatarDescription(description);
    setRequestedStyles(styles);
    SignInRoutes::push(QString::fromLatin1(SignInRoutes::Question3));
}

// Copies the answers into a request as they stand now, so call it after the photo upload has
// ended; an address that arrives later is not in it. Unset answers stay unset.
ApiService::AvatarCreation FirstTimeFlowController::creationRequest(const QString &uid) const {
    ApiService::AvatarCreation request;
    request.userId = uid;
    request.username = _avatarName;
    request.isUsernameProvided = _avatarName && !_avatarName->isEmpty();
    request.age = _age;
    request.gender = _gender;
    request.bio = _bio;
    request.avatarDescription = _avatarDescription;
    request.referenceImageUrl = _referenceImageUrl;
    // The chosen styles travel as one text: "Anime" and "Luxury" become "Anime, Luxury". An empty
    // list leaves the field unset.
    if (_requestedStyles && !_requestedStyles->isEmpty()) request.requestedStyle = _requestedStyles->join(QStringLiteral(", "));
    // Using the photo as it is needs both the wish and an uploaded photo. With the wish set but
    // the upload failed, the address is missing, this is false and the server is asked for a
    // picture.
    request.skipImageGeneration = _useSelfieAsIs && _referenceImageUrl && !_referenceImageUrl->isEmpty();
    return request;
}

// An exception from the request becomes an answer with available false, so a caller reads the same
// key in both cases and the name is not taken as free.
QCoro::Task<Json> FirstTimeFlowController::validateAvatarName(QString name) {
    try {
        auto asking = _api.validateAvatarName(name);
        co_return co_await std::move(asking);
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Error checking username availability: ") + flowError(e));
        co_return Json{{"available", false}, {"error", e.what()}};
    }
}

QCoro::Task<> FirstTimeFlowController::uploadSelfieEarly() {
    // Each upload reserves quota for its own object: a second one would leave an orphan
    // counted against the person, so callers share the one in flight.
    return _uploading.run([self = QPointer(this)]() -> QCoro::Task<> {
        // The shared run holds a QPointer, not a plain this, and looks at it before the first use
        // of a member.
        if (!self) co_return;
        auto uploading = self->_uploadSelfie();
        co_await std::move(uploading);
    });
}

QCoro::Task<> FirstTimeFlowController::_uploadSelfie() {
    QPointer self(this);
    const std::optional<QString> uid = AppCloud::signedInUid();
    // Does nothing without a chosen photo or a signed-in user, or when an address is already
    // there; the last keeps a second call after a finished upload from storing the photo again.
    if (!_selfiePath || _selfiePath->isEmpty() || (_referenceImageUrl && !_referenceImageUrl->isEmpty()) || !uid) co_return;
    // A copy, because another pick during the waits can change the member; the space reserved and
    // the file sent must be the same one.
    const QString localPath = *_selfiePath;
    try {
        // The time in milliseconds keeps uploads of one user apart: user "u1" at 1500 gives
        // user_selfies/u1/1500.jpg.
        const QString objectPath = QStringLiteral("user_selfies/%1/%2.jpg").arg(*uid).arg(platform::now().millis());
        auto reserving = StorageAccounting::reserveFile(localPath);
        std::optional<StorageGrant> grant = co_await std::move(reserving);
        // No grant means no space for the file. The upload ends without an error, and the
        // generation can go on without a reference photo.
        if (!grant) co_return;
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project) {
            // From the reservation until the file is stored, each way out has to give the grant
            // back, or the person would be charged for a file that does not exist.
            grant->release();
            throw std::runtime_error("the cloud storage is not open");
        }
        const auto ref = project->storage().ref(objectPath);
        try {
            auto upload = ref.putFile(localPath, platform::cloud::SettableMetadata{QStringLiteral("image/jpeg"), std::nullopt, {}});
            auto finishing = upload->result();
            co_await std::move(finishing);
        } catch (const std::exception &e) {
            grant->release();
            flowLog(QStringLiteral("Early selfie upload failed: ") + flowError(e));
            co_return;
        }
        // Recorded once the file is really stored. The grant is not released after this, even if
        // asking for the address fails, because the object then takes up space.
        StorageAccounting::record(ref.fullPath(), QStringLiteral("image"), *grant);
        auto asking = ref.getDownloadURL();
        const QString url = co_await std::move(asking);
        if (!self) co_return;
        _referenceImageUrl = url;
        flowLog(QStringLiteral("Selfie uploaded early: ") + objectPath);
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Early selfie upload failed: ") + flowError(e));
    }
}

QCoro::Task<> FirstTimeFlowController::startAvatarGenerationEarly() {
    // Two starts before the first answer would make two avatar jobs: callers share one.
    return _starting.run([self = QPointer(this)]() -> QCoro::Task<> {
        if (!self) co_return;
        auto starting = self->_startGeneration();
        co_await std::move(starting);
    });
}

QCoro::Task<> FirstTimeFlowController::_startGeneration() {
    QPointer self(this);
    // Returns without touching any state when a job is already known or nobody is signed in. After
    // a job has started, resetGenerationState() is what makes another start possible.
    if (_generationStarted || !AppCloud::signedInUid()) co_return;
    // The stored task is looked for first, so a job begun in an earlier run of the app is picked
    // up and not paid for with a second one.
    auto resuming = checkAndResumePendingAvatarTask();
    if (co_await std::move(resuming)) {
        if (self)
            flowLog(QStringLiteral("startAvatarGenerationEarly: resumed existing pending task (%1), skipping /avatars/start")
                        .arg(_executionId.value_or(QString())));
        co_return;
    }
    if (!self) co_return;
    // The request carries the photo's address, so the upload has to end first. If
    // proceedFromName() already began it, this joins that run. A failed upload leaves the address
    // empty and the start goes on without it.
    if (_selfiePath && !_selfiePath->isEmpty() && (!_referenceImageUrl || _referenceImageUrl->isEmpty())) {
        auto uploading = uploadSelfieEarly();
        co_await std::move(uploading);
        if (!self) co_return;
    }
    // Read again, since the person may have signed out during the waits above.
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return;
    const ApiService::AvatarCreation request = creationRequest(*uid);
    const bool skip = request.skipImageGeneration;
    // The earlier job's count and settled flag go before the request, so that polling may begin
    // listening as soon as the new id is stored.
    _snapshotCount = 0;
    _generationSettled = false;
    setFailed(false);
    try {
        auto starting = _api.startAvatarCreation(request);
        const Json answer = co_await std::move(starting);
        if (!self) co_return;
        if (!json::isTrue(json::member(answer, "success"))) {
            // Nothing started: show it as a failure so that Try Again is offered.
            flowLog(QStringLiteral("Early avatar generation refused: ") + answerKeys(answer));
            failGeneration();
            co_return;
        }
        // Read as text whatever kind the server sends: a number 42 is stored as "42", which the
        // document path and the later requests need.
        _executionId = answerText(answer, "execution_id");
        _avatarId = answerText(answer, "avatar_id");
        // Set after the server has accepted the job. A refused or failed start leaves it false, so
        // the next call is not turned away at the top.
        _generationStarted = true;
        setGenerating(true);
        // The name and description are published early with success false. The confirmation screen
        // asks for success true before it shows ready, so it goes on showing creating with them.
        setAvatarResult(Json{{"success", false},
                             {"avatar_id", json::valueOf(answer, "avatar_id")},
                             {"name", json::valueOf(answer, "name")},
                             {"description", json::valueOf(answer, "description")}});
        flowLog(QStringLiteral("Avatar generation started early with execution_id: %1 (skip_gen=%2)")
                    .arg(*_executionId, skip ? "true" : "false"));
        // Has its own try because the job is already running on the server: if the record can't be
        // written, the job can't be resumed after a restart, but this run carries on.
        try {
            CloudMap task{{QStringLiteral("executionId"), *_executionId},
                          {QStringLiteral("avatarId"), answerText(answer, "avatar_id")},
                          {QStringLiteral("name"), answerText(answer, "name")},
                          {QStringLiteral("description"), answerText(answer, "description")},
                          {QStringLiteral("startedAt"), CloudValue::serverTimestamp()}};
            // The merge leaves the other fields of the user's document alone; a plain set would
            // replace the whole document.
            auto writing = flowUserDoc(*uid).set(CloudMap{{QStringLiteral("pendingAvatarTask"), std::move(task)}}, {.merge = true});
            co_await std::move(writing);
            flowLog(QStringLiteral("Persisted pendingAvatarTask to Firestore"));
        } catch (const std::exception &e) {
            flowLog(QStringLiteral("Failed to persist executionId: ") + flowError(e));
        }
        if (!self) co_return;
        // With generation skipped there is no picture to wait for, so the uploaded photo is
        // finalized directly, with no listener.
        if (skip) {
            auto finalizing = _finalizeAvatarCreation(_referenceImageUrl.value_or(QString()));
            co_await std::move(finalizing);
        }
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Early avatar generation failed: ") + flowError(e));
        // Tested through self, because the failure can arrive after the controller is gone.
        if (self) self->failGeneration();
    }
}

void FirstTimeFlowController::failGeneration() {
    setGenerating(false);
    setFailed(true);
}

// Restores the job's ids, texts and flags from the user's document and returns true only when it
// did. Signed out, no document, no task, no id and a failed read all return false, which
// _startGeneration() takes as leave to start a new job.
QCoro::Task<bool> FirstTimeFlowController::checkAndResumePendingAvatarTask() {
    QPointer self(this);
    try {
        const std::optional<QString> uid = AppCloud::signedInUid();
        if (!uid) co_return false;
        auto reading = flowUserDoc(*uid).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!self || !doc.exists()) co_return false;
        const CloudValue task = doc.data().value(QStringLiteral("pendingAvatarTask"));
        if (!task.isMap()) co_return false;
        const CloudMap &pending = task.toMap();
        const CloudValue id = pending.value(QStringLiteral("executionId"));
        if (id.isNull()) co_return false;
        flowLog(QStringLiteral("Found pending avatar task: ") + id.toString());
        _executionId = id.toString();
        _avatarId = pending.value(QStringLiteral("avatarId")).toString();
        _generationStarted = true;
        setGenerating(true);
        // A missing text becomes JSON null, so that it can be told from one stored as empty.
        const auto textJson = [&pending](const char *key) {
            const CloudValue v = pending.value(QString::fromLatin1(key));
            return v.isNull() ? Json() : Json(v.toString().toStdString());
        };
        setAvatarResult(Json{{"success", false},
                             {"avatar_id", textJson("avatarId")},
                             {"name", textJson("name")},
                             {"description", textJson("description")}});
        const CloudValue name = pending.value(QStringLiteral("name"));
        // The stored name replaces the current one, and a record without a name clears it. The
        // field is written directly and not through the setter, hence the signal by hand.
        _avatarName = name.isNull() ? std::nullopt : std::optional<QString>(name.toString());
        emit answersChanged();
        co_return true;
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Error checking pending avatar task: ") + flowError(e));
    }
    co_return false;
}

// Asks the server about the current job and brings the local state in line with the answer. The
// returned text is the server's status, with three exceptions: "not_found" also when there is no
// id to ask about, "stuck" when a finished job has no picture, and "error" for a failed request or
// a status not handled below.
QCoro::Task<QString> FirstTimeFlowController::recoverPendingTaskFromServer() {
    QPointer self(this);
    if (!_executionId || _executionId->isEmpty()) co_return QStringLiteral("not_found");
    Json answer;
    try {
        auto asking = _api.getAvatarJobStatus(*_executionId);
        answer = co_await std::move(asking);
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("recoverPendingTaskFromServer: network error: ") + flowError(e));
        // A failed request says nothing about the job, so flags, ids and listener stay as they
        // were and a later call can ask again.
        co_return QStringLiteral("error");
    }
    if (!self) co_return QStringLiteral("error");
    const std::optional<QString> statusText = json::optString(answer, "status");
    // An answer without a status text is treated like an unknown one and ends in the last lines of
    // this method.
    const QString status = statusText.value_or(QStringLiteral("error"));
    flowLog(QStringLiteral("recoverPendingTaskFromServer: server status=") + status + QStringLiteral(", resp=") + answerKeys(answer));

    if (status == QLatin1String("finalized")) {
        auto hydrating = _hydrateFromFinalizedResponse(answer);
        co_await std::move(hydrating);
        co_return status;
    }
    if (status == QLatin1String("ready_to_finalize")) {
        // The picture exists but the avatar is not finalized yet, as when the app was closed in
        // between; the remaining step is done here. Without a picture it can't be, and the job
        // counts as failed.
        const QString picture = json::string(answer, "image_url");
        if (picture.isEmpty()) {
            failGeneration();
            co_return QStringLiteral("stuck");
        }
        setAvatarResult(Json{{"success", false},
                             {"avatar_id", json::valueOf(answer, "avatar_id")},
                             {"name", json::valueOf(answer, "name")},
                             {"description", json::valueOf(answer, "description")}});
        auto finalizing = _finalizeAvatarCreation(picture);
        co_await std::move(finalizing);
        co_return status;
    }
    if (status == QLatin1String("in_progress")) {
        setGenerating(true);
        setFailed(false);
        // A running listener is left alone. This method is called again and again by the watchdog,
        // and a new listener would set the count of snapshots back to 0, so the limit on a missing
        // document might not be reached.
        if (!_generationSubscription) startListeningToAvatarGeneration();
        co_return status;
    }
    if (status == QLatin1String("stuck") || status == QLatin1String("failed")) {
        // Stopped before the failure is shown, so a late snapshot can't finalize a job that the
        // screen already reports as failed.
        stopListeningToAvatarGeneration();
        failGeneration();
        co_return status;
    }
    if (status == QLatin1String("not_found")) {
        stopListeningToAvatarGeneration();
        // The stored record is deleted first and the ids in memory after it. If the record stayed,
        // the next start would resume a job the server does not know.
        auto clearing = clearPendingAvatarTask();
        co_await std::move(clearing);
        if (!self) co_return status;
        _executionId.reset();
        _avatarId.reset();
        _generationStarted = false;
        setGenerating(false);
        co_return status;
    }
    // An unknown status is taken as still running: the wait goes on and the listener decides the
    // outcome.
    setGenerating(true);
    if (!_generationSubscription) startListeningToAvatarGeneration();
    co_return QStringLiteral("error");
}

void FirstTimeFlowController::startListeningToAvatarGeneration() {
    if (!_executionId || _executionId->isEmpty()) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: no execution_id, cannot listen"));
        return;
    }
    if (_generationSubscription) _generationSubscription->cancel();
    // Settled is cleared here because stopListeningToAvatarGeneration() sets it, and with it set
    // onStatusSnapshot() would ignore the new listener's snapshots.
    _generationSettled = false;
    _snapshotCount = 0;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) return;
    flowLog(QStringLiteral("startListeningToAvatarGeneration: listening to generation_processes/") + *_executionId);
    // Ties the callback to this listener. If it starts as number 1 and a stop raises the number to
    // 2, a snapshot of number 1 still on its way no longer matches and is dropped.
    const int generation = ++_listenGeneration;
    QPointer self(this);
    _generationSubscription = db->doc(QStringLiteral("generation_processes/") + *_executionId)
                                  .onSnapshot(
                                      [self, generation](const platform::cloud::DocumentSnapshot &snapshot) {
                                          if (!self || self->_listenGeneration != generation) return;
                                          const bool exists = snapshot.exists();
                                          // A document that exists without fields counts as having
                                          // no data, which means waiting on and not a failure.
                                          const bool hasData = exists && !snapshot.data().isEmpty();
                                          self->onStatusSnapshot(
                                              exists, hasData,
                                              hasData ? snapshot.data().value(QStringLiteral("status")).toString() : QString(),
                                              hasData ? snapshot.data().value(QStringLiteral("image_url")).toString() : QString());
                                      },
                                      [](const platform::cloud::CloudException &e) {
                                          flowLog(QStringLiteral("startListeningToAvatarGeneration error: ") + QString::fromUtf8(e.what()));
                                      });
}

// Decides the job's outcome once: the branches that end it set _generationSettled before anything
// else, and later snapshots return at the top.
void FirstTimeFlowController::onStatusSnapshot(bool exists, bool hasData, const QString &status, const QString &imageUrl) {
    if (_generationSettled) return;
    ++_snapshotCount;
    if (!exists) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: document does not exist yet (attempt %1)").arg(_snapshotCount));
        // The document may appear some time after the job starts, so early misses are allowed.
        // With a limit of 3, misses at counts 1 to 3 are let pass and one at count 4 fails the
        // job. Snapshots of an existing document add to the same count.
        if (_snapshotCount <= MissingSnapshotLimit) return;
        flowLog(QStringLiteral("startListeningToAvatarGeneration: timeout reached"));
        _generationSettled = true;
        if (_generationSubscription) _generationSubscription->cancel();
        failGeneration();
        return;
    }
    if (!hasData) return;
    flowLog(QStringLiteral("startListeningToAvatarGeneration: status=") + status + QStringLiteral(", imageUrl=") + imageUrl);
    // Completed without a picture address matches none of the branches, so the listener waits for
    // a later snapshot that carries it.
    if (status == QLatin1String("completed") && !imageUrl.isEmpty()) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: generation completed, calling finalize"));
        // Set before the finalizing starts, as a second completed snapshot during that request
        // would otherwise finalize the job twice.
        _generationSettled = true;
        if (_generationSubscription) _generationSubscription->cancel();
        platform::fireAndForget(_finalizeAvatarCreation(imageUrl), QStringLiteral("[first-time-flow] finalize"));
    } else if (status == QLatin1String("failed") || status == QLatin1String("error")) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: generation failed"));
        _generationSettled = true;
        if (_generationSubscription) _generationSubscription->cancel();
        failGeneration();
    } else if (status == QLatin1String("processing") || status == QLatin1String("pending")) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: still processing..."));
    }
}

// Raising the number cuts off callbacks already on their way, which cancelling alone might not do.
// Settled is set as well, so poll ticks do not open a new listener until a start or a direct call
// to listen clears it.
void FirstTimeFlowController::stopListeningToAvatarGeneration() {
    ++_listenGeneration;
    if (_generationSubscription) _generationSubscription->cancel();
    _generationSubscription.reset();
    _generationSettled = true;
}

// Sends no status request: it makes sure that a listener exists. The first tick with an id opens
// it, and later ticks return here because the subscription is set.
void FirstTimeFlowController::pollAvatarStatus() {
    if (json::isTrue(json::member(_avatarResult, "success")) || _generationSettled || !_executionId || _generationSubscription)
        return;
    startListeningToAvatarGeneration();
}

// Takes the address by value: the coroutine outlives the snapshot callback that passes it a
// reference. Needs a signed-in user and an execution id, and their absence counts as a failed job.
QCoro::Task<> FirstTimeFlowController::_finalizeAvatarCreation(QString imageUrl) {
    QPointer self(this);
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid || !_executionId) {
        flowLog(QStringLiteral("_finalizeAvatarCreation: user or executionId is null"));
        failGeneration();
        co_return;
    }
    try {
        flowLog(QStringLiteral("_finalizeAvatarCreation: calling finalize endpoint for ") + *_executionId);
        auto finalizing = _api.finalizeAvatar(*_executionId, imageUrl);
        const Json answer = co_await std::move(finalizing);
        if (!self) co_return;
        if (!json::isTrue(json::member(answer, "success"))) {
            flowLog(QStringLiteral("_finalizeAvatarCreation: finalize returned success=false"));
            failGeneration();
            co_return;
        }
        flowLog(QStringLiteral("_finalizeAvatarCreation: success! avatar_id=") + answerText(answer, "avatar_id"));
        // Published before the avatar switch, so the screen can be ready while the switch is
        // running. If a later step throws, the failed flag is set, and the screen state puts that
        // above this success.
        setAvatarResult(Json{{"success", true},
                             {"avatar_id", json::valueOf(answer, "avatar_id")},
                             {"name", json::valueOf(answer, "name")},
                             {"description", json::valueOf(answer, "description")},
                             {"image_url", json::valueOf(answer, "image_url")}});
        setGenerating(false);
        const Json *picture = json::member(answer, "image_url");
        // The switch needs a picture, so an answer without one is sent to the catch block below
        // and ends as a failure.
        if (!picture || !picture->is_string()) throw std::runtime_error("the finalize answer has no image_url");
        AvatarOption option{answerText(answer, "avatar_id"), answerText(answer, "name"),
                            QString::fromStdString(picture->get<std::string>()), answerText(answer, "description")};
        auto switching = CurrentAvatarService::switchTo(std::move(option));
        co_await std::move(switching);
        if (!self) co_return;
        // Cleared after the switch has worked. When the switch throws, the stored task remains,
        // and a later run can ask the server about it again.
        auto clearing = clearPendingAvatarTask();
        co_await std::move(clearing);
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("_finalizeAvatarCreation error: ") + flowError(e));
        if (self) self->failGeneration();
    }
}

// Takes over a job that the server has already finalized, without calling the finalize request
// again. An id or name missing from the answer is filled from what the controller knows; a missing
// description or picture becomes an empty text.
QCoro::Task<> FirstTimeFlowController::_hydrateFromFinalizedResponse(Json answer) {
    QPointer self(this);
    const QString picture = json::string(answer, "image_url");
    QString id = json::string(answer, "avatar_id");
    if (id.isEmpty()) id = _avatarId.value_or(QString());
    QString name = json::string(answer, "name");
    if (name.isEmpty()) name = _avatarName.value_or(QString());
    const QString description = json::string(answer, "description");
    setAvatarResult(Json{{"success", true},
                         {"avatar_id", id.toStdString()},
                         {"name", name.toStdString()},
                         {"description", description.toStdString()},
                         {"image_url", picture.toStdString()}});
    setGenerating(false);
    setFailed(false);
    // The outcome is known, so the listener goes before the wait below and can't start a second
    // finalizing during it.
    stopListeningToAvatarGeneration();
    if (AppCloud::signedInUid() && !id.isEmpty() && !picture.isEmpty()) {
        // A failed switch is only logged here, unlike in _finalizeAvatarCreation(): the job stays
        // a success and its stored record is still cleared.
        try {
            auto switching = CurrentAvatarService::switchTo(AvatarOption{id, name, picture, description});
            co_await std::move(switching);
        } catch (const std::exception &e) {
            flowLog(QStringLiteral("_hydrateFromFinalizedResponse: switch failed: ") + flowError(e));
        }
    }
    if (!self) co_return;
    auto clearing = clearPendingAvatarTask();
    co_await std::move(clearing);
}

// Uses no members after its wait, so it needs no QPointer. An error is logged and not passed on,
// and callers continue as if the record were gone.
QCoro::Task<> FirstTimeFlowController::clearPendingAvatarTask() {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return;
    try {
        // Deletes this one field and leaves the rest of the user's document as it is.
        auto updating = flowUserDoc(*uid).update(CloudMap{{QStringLiteral("pendingAvatarTask"), CloudValue::deleteField()}});
        co_await std::move(updating);
        flowLog(QStringLiteral("Cleared pendingAvatarTask from Firestore"));
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Failed to clear pendingAvatarTask: ") + flowError(e));
    }
}

// Forgets the job but keeps the answers and the photo, so a retry sends the same request. The
// stored record is not touched: call clearPendingAvatarTask() as well, or the next start resumes
// the old job. Listening stops first, and settled stays true until a new start.
void FirstTimeFlowController::resetGenerationState() {
    stopListeningToAvatarGeneration();
    _generationStarted = false;
    _snapshotCount = 0;
    _executionId.reset();
    _avatarId.reset();
    setGenerating(false);
    setFailed(false);
    // An empty object has no success entry, which takes the confirmation screen out of ready.
    setAvatarResult(Json::object());
}

QCoro::Task<> FirstTimeFlowController::completeOnboarding() {
    QPointer self(this);
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return;
    QVariantMap answers = _questionAnswers;
    // The gender asked beside the avatar's name is the questionnaire's own first question, so
    // Settings and the song form read the one answer the person gave here.
    if (const QString gender = _gender.value_or(QString()).trimmed(); !gender.isEmpty())
        answers.insert(PreferencesController::defaultQuestions().first().question, gender);
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        // The local flags are written before the server is asked, so they hold even when the
        // update fails. Such a failure skips both seeding steps below, is logged, and the caller
        // goes on.
        prefs.setBool(QStringLiteral("firstLoginAfterOnboarding"), true);
        prefs.setBool(QStringLiteral("onboardingComplete"), true);
        auto updating = flowUserDoc(*uid).update(CloudMap{{QStringLiteral("onboardingComplete"), true},
                                                          {QStringLiteral("onboardingCompletedAt"), CloudValue::serverTimestamp()}});
        co_await std::move(updating);
        // The questionnaire in Settings starts from what the person answered here.
        auto seedingPreferences = PreferencesController::seedFromOnboarding(answers);
        co_await std::move(seedingPreferences);
        if (!self) co_return;
        auto seeding = _seedLifeContext();
        co_await std::move(seeding);
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("Error completing onboarding: ") + flowError(e));
    }
}

QCoro::Task<> FirstTimeFlowController::_seedLifeContext() {
    // The id from the start or the resumed record comes first. The result covers a job whose id is
    // known only from a later answer; with neither, there is nothing to seed.
    QString id = _avatarId.value_or(QString());
    if (id.isEmpty()) id = answerText(_avatarResult, "avatar_id");
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid || id.isEmpty()) co_return;
    try {
        auto seeding = _api.seedLifeContext(id, *uid);
        co_await std::move(seeding);
        flowLog(QStringLiteral("Life context seeded for avatar ") + id);
    } catch (const std::exception &e) {
        // Caught here, so a failed seeding does not turn up in completeOnboarding() as an error of
        // the whole step.
        flowLog(QStringLiteral("Life-context seeding failed (non-fatal): ") + flowError(e));
    }
}

} // namespace qh
