// The detail pane's cloud actions: add to the cloud library, share with creators, stop sharing.
// The app copies the file itself (the local service only says where it is), so nothing of the
// person's sign-in goes to another process.
#include "base/cloud/app_cloud.h"
#include "shell/pages/library/media_formats.h"
#include "shell/pages/library/media_library_screen_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/local/local_service.h"
#include "services/storage/cloud_library.h"

namespace qh {

namespace {

const char *const kCloudTag = "[MediaLibrary] cloud";

// The signed-in person's ID token as the authentication hands it out; none on any failure.
QCoro::Task<std::optional<QString>> idToken() {
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        // No authentication object, nobody signed in and an empty token give the same answer as an
        // exception, so callers have a single "not signed in" case to handle.
        if (!auth || !auth->currentUser()) co_return std::nullopt;
        const QString token = co_await auth->getIdToken(false);
        if (token.isEmpty()) co_return std::nullopt;
        co_return token;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Gives humanError its raw text. A local service failure is written by its own toString, other
// exceptions by what() read as UTF-8.
QString failureText(const std::exception &e) {
    if (const auto *ls = dynamic_cast<const LocalServiceException *>(&e)) return ls->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

// Reduces a failure to the sentence worth showing, in two passes. The first takes the value after
// a "message" or "statusMessage" key up to the next quote or brace, so {"message":"Quota reached"}
// gives "Quota reached"; text without such a key is kept whole. The second pass comes after it
// because the extracted message may itself start with an exception name.
QString MediaLibraryScreenState::humanError(const QString &failure) {
    static const platform::text::EcmaRegex quoted(QStringLiteral("(?:message|statusMessage)[\":\\s]+([^\"}]+)"));
    const auto m = quoted.match(failure);
    QString text = m.hasMatch() ? m.captured(1) : failure;
    // A person never reads an exception's name, with or without its kind: "FooException(internal): ".
    static const platform::text::EcmaRegex named(QStringLiteral("^\\s*\\w*Exception(?:\\([^)]*\\))?:\\s*"));
    // The pattern is anchored at the start, so the match begins at 0 and its length is what has to
    // go: "FooException(internal): Disk full" becomes "Disk full".
    if (const auto n = named.match(text); n.hasMatch()) text.remove(0, n.capturedLength(0));
    return text.trimmed();
}

// Builds the two buttons and the caption from three plain values, without touching the object. A
// running upload is tested before inCloud, so its label wins. Keys that do not apply are left out
// of the map (no firstIcon while uploading, no second button's texts outside the cloud), so a
// reader has to cope with their absence.
QVariantMap MediaLibraryScreenState::cloudButtons(const QString &busy, bool inCloud, bool shared) {
    QVariantMap m;
    if (busy == QLatin1String("uploading")) {
        m[QStringLiteral("firstLabel")] = QStringLiteral("Uploading...");
        m[QStringLiteral("firstBusy")] = true;
        m[QStringLiteral("firstEnabled")] = false;
    } else if (inCloud) {
        m[QStringLiteral("firstLabel")] = QStringLiteral("In your cloud");
        m[QStringLiteral("firstIcon")] = QStringLiteral("cloud_done");
        m[QStringLiteral("firstEnabled")] = false;
    } else {
        m[QStringLiteral("firstLabel")] = QStringLiteral("Add to cloud");
        m[QStringLiteral("firstIcon")] = QStringLiteral("cloud_upload");
        m[QStringLiteral("firstEnabled")] = busy.isEmpty();
    }
    m[QStringLiteral("showSecond")] = inCloud;
    if (inCloud) {
        // Sharing and unsharing both use the busy text "sharing". The shared flag changes only
        // once the call has succeeded, so during the call it still holds the old state and tells
        // "Removing..." from "Sharing...".
        const bool sharing = busy == QLatin1String("sharing");
        m[QStringLiteral("secondBusy")] = sharing;
        m[QStringLiteral("secondLabel")] = sharing ? (shared ? QStringLiteral("Removing...") : QStringLiteral("Sharing..."))
                                                   : (shared ? QStringLiteral("Stop sharing") : QStringLiteral("Share with creators"));
        m[QStringLiteral("secondIcon")] = shared ? QStringLiteral("public_off") : QStringLiteral("public");
        m[QStringLiteral("secondEnabled")] = busy.isEmpty();
        m[QStringLiteral("caption")] = shared ? QStringLiteral("Other creators can find and use this. Credited to you.")
                                              : QStringLiteral("Sharing lets other creators find and use this, credited to you.");
    }
    return m;
}

QVariantMap MediaLibraryScreenState::cloud() const {
    // With nothing selected the map is empty. An asset without entries counts as idle, not in the
    // cloud and not shared.
    if (!_selected) return {};
    const QString id = _selected->id;
    return cloudButtons(_cloudBusy.value(id), _inCloud.value(id, false), _shared.value(id, false));
}

void MediaLibraryScreenState::answerConfirmation(bool yes) {
    // The callback is moved out and the stored question cleared before it runs. If the clearing
    // came afterwards, a new question set by the callback would be wiped along with the old one.
    auto then = std::move(_onConfirm);
    _onConfirm = nullptr;
    _confirmation.clear();
    emit changed();
    if (then) then(yes);
}

void MediaLibraryScreenState::addToCloud() {
    if (!_selected || _cloudBusy.contains(_selected->id)) return;
    // The task gets its own copy of the asset, so selecting something else or closing the pane
    // does not change what is uploaded.
    platform::fireAndForget(addToCloudTask(*_selected), QString::fromLatin1(kCloudTag));
}

// First half of an upload: checks the sign-in, asks the cloud library for a plan, then either
// reports that nothing needs uploading or puts a question to the person. The upload itself starts
// from the answer to that question. The page may be destroyed during an await, so self is tested
// after each one before a member is used.
QCoro::Task<> MediaLibraryScreenState::addToCloudTask(LocalAsset asset) {
    QPointer self(this);
    const auto token = co_await idToken();
    if (!self) co_return;
    // The token serves as a sign-in check here; it is not handed to the CloudLibrary calls.
    if (!token) {
        emit say(QStringLiteral("Sign in to use your cloud library."), 8000, true);
        co_return;
    }
    const QString id = asset.id;
    // Busy state is kept per asset id, so work on one asset leaves the buttons of the others
    // usable.
    _cloudBusy.insert(id, QStringLiteral("uploading"));
    emit changed();
    bool waitingForAnswer = false;
    try {
        // A named one-item list lives in the coroutine frame until the awaited call has finished;
        // a temporary might not.
        const QStringList ids(id);
        const Json plan = co_await CloudLibrary::plan(ids);
        if (!self) co_return;
        const Json *toUpload = json::array(json::member(plan, "toUpload"));
        // An empty upload list has two meanings. A skipped entry with a detail or reason is a
        // refusal and is shown as an error; without one the asset counts as already uploaded, and
        // the local flags are brought up to date.
        if (!toUpload || toUpload->empty()) {
            QString reason;
            if (const Json *skipped = json::array(json::member(plan, "skipped")); skipped && !skipped->empty()) {
                const Json &first = (*skipped)[0];
                reason = json::text(first, "detail");
                if (reason.isEmpty()) reason = json::text(first, "reason");
            }
            if (!reason.isEmpty()) {
                emit say(reason, 8000, true);
            } else {
                emit say(QStringLiteral("Already in your cloud library."), 4000, false);
                _inCloud.insert(id, true);
                // A copy shared earlier, here or on another computer, shows as shared.
                if (const Json *present = json::array(json::member(plan, "present")))
                    for (const Json &entry : *present)
                        if (json::text(entry, "id") == id) _shared.insert(id, json::isTrue(entry, "shared"));
            }
        } else {
            // The plan's own size is preferred; the local file size stands in when the plan has no
            // integer there.
            const qint64 size = json::optInt(json::member(plan, "logicalBytes")).value_or(asset.bytes);
            _confirmation = QVariantMap{{QStringLiteral("title"), QStringLiteral("Add to cloud?")},
                                        {QStringLiteral("message"), QStringLiteral("This uploads ") + MediaFormats::fmtBytes(size) +
                                                                        QStringLiteral(" and counts towards your storage. Your local file is not changed.")},
                                        {QStringLiteral("confirmLabel"), QStringLiteral("Upload")}};
            // From here the answer callback owns the busy entry, and the end of this task must
            // leave it alone.
            waitingForAnswer = true;
            // Runs from answerConfirmation, possibly long after this task has ended, so it holds a
            // guarded pointer and a copy of the id. A refusal just frees the asset again.
            _onConfirm = [self, id](bool yes) {
                if (!self) return;
                if (!yes) {
                    self->_cloudBusy.remove(id);
                    emit self->changed();
                    return;
                }
                // The pointer and id are passed as parameters because a coroutine keeps its
                // parameters in its frame, whereas lambda captures would vanish with the lambda
                // object at the first suspension.
                platform::fireAndForget(
                    [](QPointer<MediaLibraryScreenState> s, QString id) -> QCoro::Task<> {
                        try {
                            const QStringList ids(id);
                            const Json pushed = co_await CloudLibrary::push(ids);
                            if (!s) co_return;
                            const Json *synced = json::array(json::member(pushed, "synced"));
                            // A push that returns normally may still have uploaded nothing.
                            // Success is read from a non-empty "synced" list; otherwise the first
                            // "failed" entry supplies the reason, if it has one.
                            if (!synced || synced->empty()) {
                                const Json *failed = json::array(json::member(pushed, "failed"));
                                const QString why = failed && !failed->empty() ? json::text((*failed)[0], "error") : QString();
                                emit s->say(why.isEmpty() ? QStringLiteral("Upload failed.") : QStringLiteral("Upload failed: ") + why, 8000, true);
                            } else {
                                s->_inCloud.insert(id, true);
                                const Json *rejected = json::array(json::member(pushed, "vectorsRejected"));
                                // The file has arrived even when its vectors were refused, so
                                // _inCloud is already set and this is told as a notice, not as an
                                // error.
                                if (rejected && !rejected->empty()) {
                                    QString detail = json::text((*rejected)[0], "detail");
                                    if (detail.isEmpty()) detail = QStringLiteral("the embedding was refused");
                                    emit s->say(QStringLiteral("Uploaded, but not searchable by description: ") + detail, 4000, false);
                                } else {
                                    emit s->say(QStringLiteral("Added to your cloud library."), 4000, false);
                                }
                            }
                        } catch (const std::exception &e) {
                            if (s) emit s->say(humanError(failureText(e)), 8000, true);
                        }
                        // Reached after success and after a caught failure alike, so the buttons
                        // are released either way.
                        if (s) {
                            s->_cloudBusy.remove(id);
                            emit s->changed();
                        }
                    }(self, id),
                    QString::fromLatin1(kCloudTag));
            };
        }
    } catch (const std::exception &e) {
        if (self) emit say(humanError(failureText(e)), 8000, true);
    }
    // While the question is open the entry stays, and the first button keeps reading
    // "Uploading..." and disabled. The other outcomes release it here.
    if (self && !waitingForAnswer) _cloudBusy.remove(id);
    if (self) emit changed();
}

void MediaLibraryScreenState::shareOrUnshare() {
    if (!_selected || _cloudBusy.contains(_selected->id)) return;
    const QString id = _selected->id;
    // The first attempt at sharing goes without the personal-content consent; shareTask asks for
    // it if the refusal calls for it.
    if (_shared.value(id, false)) platform::fireAndForget(unshareTask(id), QString::fromLatin1(kCloudTag));
    else platform::fireAndForget(shareTask(id, false), QString::fromLatin1(kCloudTag));
}

// Shares an asset, in up to two rounds. With confirmPersonal false, a refusal that mentions
// personal content becomes a question, and a yes starts the task again with true. In that second
// round the same refusal is shown as an ordinary error, so the question cannot repeat endlessly.
QCoro::Task<> MediaLibraryScreenState::shareTask(QString id, bool confirmPersonal) {
    QPointer self(this);
    const auto token = co_await idToken();
    if (!self) co_return;
    if (!token) {
        emit say(QStringLiteral("Sign in to share."), 8000, true);
        co_return;
    }
    _cloudBusy.insert(id, QStringLiteral("sharing"));
    emit changed();
    bool asked = false;
    try {
        const Json shared = co_await CloudLibrary::share(id, confirmPersonal);
        if (!self) co_return;
        _shared.insert(id, true);
        emit say(json::isTrue(shared, "embedded") ? QStringLiteral("Shared. Other creators can find this by describing it.")
                                                  : QStringLiteral("Shared. Findable by name and tags, but not by description yet."),
                 4000, false);
    } catch (const std::exception &e) {
        if (!self) co_return;
        const QString text = humanError(failureText(e));
        // The case is recognised by wording in the failure text, after humanError has cleaned it.
        // If that wording changes, the refusal appears as a plain error and the question is not
        // asked.
        if (!confirmPersonal && text.contains(QLatin1String("looks personal"))) {
            asked = true;
            _confirmation = QVariantMap{{QStringLiteral("title"), QStringLiteral("Share this publicly?")},
                                        {QStringLiteral("message"), text},
                                        {QStringLiteral("confirmLabel"), QStringLiteral("Share anyway")}};
            _onConfirm = [self, id](bool yes) {
                if (!self) return;
                // Released before the answer is looked at: a no ends here, and a yes starts a new
                // task that sets its own entry after the sign-in check.
                self->_cloudBusy.remove(id);
                emit self->changed();
                if (yes) platform::fireAndForget(self->shareTask(id, true), QString::fromLatin1(kCloudTag));
            };
        } else {
            emit say(text, 8000, true);
        }
    }
    if (self && !asked) _cloudBusy.remove(id);
    if (self) emit changed();
}

// Withdraws the sharing. Only _shared changes; _inCloud is left alone, so the asset still shows as
// being in the cloud and can be shared again.
QCoro::Task<> MediaLibraryScreenState::unshareTask(QString id) {
    QPointer self(this);
    const auto token = co_await idToken();
    if (!self) co_return;
    if (!token) {
        emit say(QStringLiteral("Sign in first."), 8000, true);
        co_return;
    }
    _cloudBusy.insert(id, QStringLiteral("sharing"));
    emit changed();
    try {
        co_await CloudLibrary::unshare(id);
        if (!self) co_return;
        // Set after the call has succeeded, so a failure leaves the button on "Stop sharing".
        _shared.insert(id, false);
        emit say(QStringLiteral("No longer shared. Your file and its history are untouched."), 4000, false);
    } catch (const std::exception &e) {
        if (self) emit say(humanError(failureText(e)), 8000, true);
    }
    if (self) {
        _cloudBusy.remove(id);
        emit changed();
    }
}

} // namespace qh
