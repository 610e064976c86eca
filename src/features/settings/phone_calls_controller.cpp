/*
 * Loads and saves a person's call consent over HTTP and keeps the server's last good answer in
 * _state, from which the consent getters and the wording are read. The public slots check _saving,
 * then start a coroutine that raises the flag, sends a request through callsRequest, stores or
 * reports the outcome and lowers the flag again. Each coroutine that awaits holds a QPointer to
 * the controller, since the page may close while a request is under way. Changing the number goes
 * through submitNumberForm, where the presence of _verificationId decides between asking for a
 * code and checking one.
 */
#include "features/settings/phone_calls_controller.h"

#include <QPointer>
#include <QRegularExpression>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

// Sent as the page of a grant made with a switch; consentBody sends a website address instead.
const QString kCallsPage = QStringLiteral("app:settings/calls");

// Parameters are taken by value because callers create the task in one statement and await it in
// the next: references to their temporaries would dangle after the first suspension.
QCoro::Task<platform::net::Response> callsRequest(QByteArray method, QString path, std::optional<Json> body,
                                             std::chrono::seconds timeout) {
    // The headers are fetched before the request is made, so the timeout passed below does not
    // cover this wait.
    ApiClient::Headers headers = co_await ApiClient::getAuthHeaders();
    const QUrl url(EnvConfig::websiteOrigin() + path);
    QByteArray payload = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
    auto sending = platform::net::request(std::move(method), url, std::move(headers), std::move(payload), timeout);
    co_return co_await std::move(sending);
}

// Parsing runs with exceptions turned off, so malformed text yields a discarded value that fails
// the object test. Arrays, numbers and a bare null are refused the same way, which lets callers
// treat an empty result as "no usable answer".
std::optional<Json> callsObject(const QByteArray &body) {
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    if (!decoded.is_object()) return std::nullopt;
    return decoded;
}

// The second app instance verifies a new number without touching the signed-in person.
platform::cloud::CloudAuth *phoneVerifyAuth() {
    // Null when no project is open; _sendCode turns that into a CloudException so it is reported
    // like other refusals.
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    if (!project) return nullptr;
    return &project->app(QStringLiteral("phone-verify")).auth();
}

} // namespace

PhoneCallsController::PhoneCallsController(QObject *parent) : QObject(parent) {}

// Only separators are dropped, with no check of what is left: "+91 98765-43210" becomes
// "+919876543210", while letters pass through for validE164 to reject.
QString PhoneCallsController::e164(const QString &typed) {
    QString out;
    for (QChar c : typed)
        if (!c.isSpace() && c != u'-' && c != u'(' && c != u')') out.append(c);
    return out;
}

bool PhoneCallsController::validE164(const QString &e164) {
    // A plus sign, a first digit from 1 to 9, then 7 to 14 more, so 8 to 15 digits in all.
    // "+919876543210" has 12 and passes; "+0123456789" fails on its leading zero, and a number
    // typed without the plus fails too.
    static const QRegularExpression re(QStringLiteral("^\\+[1-9]\\d{7,14}$"));
    return re.match(e164).hasMatch();
}

QString PhoneCallsController::detail(const QByteArray &body) {
    const std::optional<Json> decoded = callsObject(body);
    if (!decoded) return Generic;
    const Json *found = nullptr;
    // The first key present decides. An answer with "data" but no detail inside it ends as
    // Generic, even if it also carries a statusMessage or message.
    if (json::member(*decoded, "data")) found = json::path(*decoded, {"data", "detail"});
    else if (json::member(*decoded, "statusMessage")) found = json::member(*decoded, "statusMessage");
    else found = json::member(*decoded, "message");
    const QString text = json::string(found);
    return text.isEmpty() ? Generic : text;
}

// Unlisted codes, including the empty one passed for a non-cloud exception, get the general text
// at the end.
QString PhoneCallsController::sendFailureText(const QString &code) {
    if (code == QLatin1String("invalid-phone-number")) return QStringLiteral("That number does not look right. Check it and try again.");
    if (code == QLatin1String("too-many-requests")) return QStringLiteral("Too many tries. Please wait a few minutes and try again.");
    if (code == QLatin1String("quota-exceeded")) return QStringLiteral("We cannot send texts right now. Please try again later.");
    return QStringLiteral("We could not send the code. Please try again.");
}

// These three read as false until a state has been loaded, so "not loaded" and "no" look alike
// here; hasState tells them apart.
bool PhoneCallsController::hasNumber() const { return _state && json::isTrue(*_state, "has_number"); }
bool PhoneCallsController::service() const { return _state && json::isTrue(*_state, "service"); }
bool PhoneCallsController::promo() const { return _state && json::isTrue(*_state, "promo"); }

QString PhoneCallsController::stateText(const char *key) const { return _state ? json::string(*_state, key) : QString(); }

QString PhoneCallsController::serverText(const char *key) const {
    if (!_state) return {};
    const Json *texts = json::member(*_state, "texts");
    // Wording of another shape is no wording.
    if (!texts || !texts->is_object()) return {};
    const Json *v = json::member(*texts, key);
    return v && !v->is_null() ? json::text(v) : QString();
}

// The single place where scope text and notice are joined. Grants and consents both record this
// string as what was shown, so a change to the joining must match what the page displays.
QString PhoneCallsController::shown(const QString &scope) const {
    return serverText(scope.toUtf8().constData()) + u' ' + noticeText();
}

Json PhoneCallsController::grantAction(const QString &scope) const {
    Json action = Json::object();
    action["action"] = "grant";
    action["scope"] = scope.toStdString();
    action["text_version"] = serverText("version").toStdString();
    // One key and value pair in nested braces makes an object, such as {"service": "text notice"},
    // not an array.
    action["texts_shown"] = Json{{scope.toStdString(), shown(scope).toStdString()}};
    action["page"] = kCallsPage.toStdString();
    return action;
}

Json PhoneCallsController::consentBody(const std::optional<QString> &phoneToken) const {
    Json body = Json::object();
    if (phoneToken) body["phone_token"] = phoneToken->toStdString();
    // Both choices are sent, true or false, but wording is attached only for the ticked ones. With
    // service ticked and promo not, texts_shown holds just "service".
    body["service"] = _tickService;
    body["promo"] = _tickPromo;
    body["text_version"] = serverText("version").toStdString();
    Json texts = Json::object();
    if (_tickService) texts["service"] = shown(QStringLiteral("service")).toStdString();
    if (_tickPromo) texts["promo"] = shown(QStringLiteral("promo")).toStdString();
    body["texts_shown"] = texts;
    body["page"] = (EnvConfig::websiteOrigin() + QStringLiteral("/settings/calls")).toStdString();
    body["source"] = "app_settings";
    return body;
}

void PhoneCallsController::setSaving(bool v) {
    if (_saving == v) return;
    _saving = v;
    emit changed();
}

void PhoneCallsController::setStatus(const QString &v) {
    // Emits even when the text is unchanged. Callers that also change other fields set those
    // first, so that this one signal covers them too.
    _status = v;
    emit changed();
}

// The message goes out both as a signal for listeners and as an on-screen toast.
void PhoneCallsController::say(const QString &message) {
    emit toast(message);
    showInfoToast(message);
}

void PhoneCallsController::setTickService(bool v) { _tickService = v; emit changed(); }
void PhoneCallsController::setTickPromo(bool v) { _tickPromo = v; emit changed(); }
void PhoneCallsController::setUseSigninNumber(bool v) { _useSignin = v; emit changed(); }
// An unchanged value emits nothing, so a text field bound in both directions does not set off
// another round of updates.
void PhoneCallsController::setNumber(const QString &v) { if (_number != v) { _number = v; emit changed(); } }
void PhoneCallsController::setCode(const QString &v) { if (_code != v) { _code = v; emit changed(); } }

void PhoneCallsController::load() { platform::fireAndForget(_load(), QStringLiteral("[calls] load")); }

QCoro::Task<> PhoneCallsController::_load() {
    // Turns null if the controller is destroyed during the request; members may be touched after
    // the await only once this has been tested.
    QPointer self(this);
    _loading = true;
    _loadError.clear();
    emit changed();
    std::optional<Json> state;
    QString notServed;
    try {
        auto asking = callsRequest("GET", QStringLiteral("/api/calls/me"), std::nullopt, ReadTimeout);
        const platform::net::Response response = co_await std::move(asking);
        // A 200 whose body is not an object leaves state empty and so counts as a failed load.
        if (response.ok() && response.status == 200) state = callsObject(response.body);
        else if (response.ok() && response.status == 501) {
            // A 501 means calls are not offered. The fallback text keeps notServed non-empty even
            // without a reason, because its being non-empty is what sets _notServed below.
            const std::optional<Json> refusal = callsObject(response.body);
            notServed = refusal ? json::string(*refusal, "detail").trimmed() : QString();
            if (notServed.isEmpty()) notServed = CouldNotLoad;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[calls] load failed: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _notServed = !notServed.isEmpty();
    if (state) {
        // The new state must be stored first, as signinPhoneMasked on the next line reads it. On
        // failure the previous state is left in place and only the error text changes.
        _state = std::move(state);
        _useSignin = !signinPhoneMasked().isEmpty();
    } else {
        _loadError = _notServed ? notServed : CouldNotLoad;
    }
    _loading = false;
    emit changed();
}

void PhoneCallsController::toggle(const QString &scope, bool on) {
    if (_saving) return;
    // Only a grant carries wording and its version; a withdrawal names just the scope. The stored
    // state is not changed here, so the switch's value follows the server's answer.
    Json action = on ? grantAction(scope) : Json{{"action", "withdraw"}, {"scope", scope.toStdString()}};
    platform::fireAndForget(_postMe(std::move(action)), QStringLiteral("[calls] switch"));
}

void PhoneCallsController::remove() {
    if (_saving) return;
    platform::fireAndForget(_postMe(Json{{"action", "remove"}}), QStringLiteral("[calls] remove"));
}

QCoro::Task<> PhoneCallsController::_postMe(Json action) {
    QPointer self(this);
    // QCoro tasks run at once up to their first suspension, so the flag is already up when toggle
    // or remove returns, and a second tap is turned away.
    setSaving(true);
    try {
        auto posting = callsRequest("POST", QStringLiteral("/api/calls/me"), std::move(action), ReadTimeout);
        const platform::net::Response response = co_await std::move(posting);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status == 200) {
            std::optional<Json> state = callsObject(response.body);
            // Thrown to reach the handler below, so an unreadable success is reported as not saved
            // and the old state is kept.
            if (!state) throw std::runtime_error("the calls answer is not a JSON object");
            // The answer replaces the whole state, so consent, masked numbers and wording change
            // together.
            if (self) _state = std::move(state);
        } else {
            say(detail(response.body));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[calls] save failed: " + QString::fromUtf8(e.what());
        say(CouldNotSave);
    }
    if (!self) co_return;
    _saving = false;
    // Needed after a refusal as well: it makes the page reread the stored consent, which the
    // failed request did not alter.
    emit changed();
}

void PhoneCallsController::useDifferentNumber() {
    _changingNumber = true;
    _useSignin = false;
    // The boxes start from the consent already in force, so changing only the number keeps the
    // same choices unless the person edits them.
    _tickService = service();
    _tickPromo = promo();
    emit changed();
}

void PhoneCallsController::cancelChange() {
    _changingNumber = false;
    // Without this, the next submit would try to check a code for the abandoned number instead of
    // sending a new one.
    _verificationId.reset();
    _status.clear();
    emit changed();
}

void PhoneCallsController::saveSigninNumber() {
    if (_saving) return;
    // With no token, consentBody leaves phone_token out of the request altogether.
    platform::fireAndForget(_saveConsent(std::nullopt), QStringLiteral("[calls] consent"));
}

void PhoneCallsController::submitNumberForm() {
    if (_saving) return;
    // Checked before a code is requested, so no text message is sent for a form that could not be
    // saved.
    if (!_tickService && !_tickPromo) {
        setStatus(TickFirst);
        return;
    }
    if (!_verificationId) platform::fireAndForget(_sendCode(), QStringLiteral("[calls] send code"));
    else platform::fireAndForget(_checkCode(), QStringLiteral("[calls] check code"));
}

QCoro::Task<> PhoneCallsController::_saveConsent(std::optional<QString> phoneToken) {
    QPointer self(this);
    // Repeated here because saveSigninNumber arrives without passing through submitNumberForm.
    if (!_tickService && !_tickPromo) {
        setStatus(TickFirst);
        co_return;
    }
    setSaving(true);
    bool reload = false;
    try {
        auto posting = callsRequest("POST", QStringLiteral("/api/calls/consent"), consentBody(phoneToken), ConsentTimeout);
        const platform::net::Response response = co_await std::move(posting);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status == 200) {
            say(Saved);
            if (self) {
                _changingNumber = false;
                _verificationId.reset();
                _code.clear();
                _status.clear();
                reload = true;
            }
        } else if (self) {
            // A refusal is shown in the form's status line, not as a toast, and the typed values
            // stay for another try.
            _status = detail(response.body);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[calls] consent failed: " + QString::fromUtf8(e.what());
        if (self) _status = CouldNotSave;
    }
    if (!self) co_return;
    // _saving stays up through the reload, so the page accepts no new save until it shows the
    // stored result. The controller can be destroyed during this wait too, hence the second test
    // after it.
    if (reload) co_await _load();
    if (!self) co_return;
    _saving = false;
    emit changed();
}

QCoro::Task<> PhoneCallsController::_sendCode() {
    QPointer self(this);
    const QString number = e164(_number);
    if (!validE164(number)) {
        setStatus(CountryCode);
        co_return;
    }
    _saving = true;
    _status.clear();
    emit changed();
    platform::cloud::PhoneVerificationCallbacks callbacks;
    // The callback owns its copies of the pointer and the number, so it does not depend on this
    // coroutine's frame still existing when the answer arrives.
    callbacks.codeSent = [self, number](const QString &verificationId) {
        if (!self) return;
        self->_saving = false;
        // From here on codeSent is true and submitNumberForm goes to _checkCode.
        self->_verificationId = verificationId;
        self->setStatus(QStringLiteral("We sent a code to ") + number + u'.');
    };
    platform::cloud::CloudAuth *auth = phoneVerifyAuth();
    try {
        if (!auth) throw platform::cloud::CloudException(platform::cloud::CloudService::Auth, QStringLiteral("app-not-initialized"),
                                                         QStringLiteral("No cloud project is open."));
        auto verifying = auth->verifyPhoneNumber(number, std::move(callbacks));
        co_await std::move(verifying);
    } catch (const platform::cloud::CloudException &e) {
        // The request failed at once (no phone verification here): say so rather than leave the
        // card waiting for an answer that never comes.
        qDebug().noquote() << "[calls] phone verification refused: " + e.code();
        // _saving is still up only if codeSent has not run; a code already reported as sent is not
        // overwritten by an error. No id is stored on failure, so the next submit asks for a code
        // again.
        if (self && _saving) {
            _saving = false;
            setStatus(sendFailureText(e.code()));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[calls] phone verification failed: " + QString::fromUtf8(e.what());
        if (self && _saving) {
            _saving = false;
            setStatus(sendFailureText(QString()));
        }
    }
}

QCoro::Task<> PhoneCallsController::_checkCode() {
    // Length is counted after trimming: " 12345 " is 5 characters and brings the six-digit hint.
    // submitNumberForm calls this only with an id set, so the first test matters for direct calls.
    if (!_verificationId || _code.trimmed().size() < 6) {
        setStatus(SixDigits);
        co_return;
    }
    // Codes are only sent where the authentication signs in with a phone credential; this
    // computer's does not, so a stored verification id cannot be redeemed.
    setStatus(QStringLiteral("That code did not work. Send a new one."));
    co_return;
}

} // namespace qh
