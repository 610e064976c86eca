#include "features/avatar_setup/whats_app_avatar_row_state.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/json_fields.h"
#include <QRegularExpression>

namespace qh {

namespace {
constexpr auto Tag = "[whatsapp-row]";

QString withoutRpcPrefix(QString text) {
    static const QRegularExpression prefix(QStringLiteral("^RpcError:\\s*"));
    return text.remove(prefix);
}
} // namespace

// ---- Row ----------------------------------------------------------------------------------

WhatsAppAvatarRowState::WhatsAppAvatarRowState(QObject *parent) : QObject(parent) {
    _timer.setInterval(std::chrono::seconds(20));
    connect(&_timer, &QTimer::timeout, this, &WhatsAppAvatarRowState::refresh);
}

void WhatsAppAvatarRowState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    _avatarId = id;
    _view = AvatarWhatsAppView::checking();
    emit changed();
    refresh();
    _timer.start();
}

void WhatsAppAvatarRowState::setAvatarName(const QString &name) {
    if (name == _avatarName) return;
    _avatarName = name;
    emit changed();
}

QString WhatsAppAvatarRowState::name() const {
    const QString n = _avatarName.trimmed();
    return n.isEmpty() ? QStringLiteral("This avatar") : n;
}

QString WhatsAppAvatarRowState::stateName() const {
    switch (_view.state) {
    case WhatsAppRowState::checking: return QStringLiteral("checking");
    case WhatsAppRowState::connected: return QStringLiteral("connected");
    case WhatsAppRowState::connecting: return QStringLiteral("connecting");
    case WhatsAppRowState::computerOffline: return QStringLiteral("computerOffline");
    case WhatsAppRowState::loggedOut: return QStringLiteral("loggedOut");
    case WhatsAppRowState::notConnected: return QStringLiteral("notConnected");
    case WhatsAppRowState::unknown: return QStringLiteral("unknown");
    }
    return {};
}

QString WhatsAppAvatarRowState::actionLabel() const {
    if (_busy) return {};
    switch (_view.state) {
    case WhatsAppRowState::unknown: return QStringLiteral("Try again");
    case WhatsAppRowState::notConnected: return QStringLiteral("Connect");
    case WhatsAppRowState::loggedOut: return QStringLiteral("Link again");
    case WhatsAppRowState::computerOffline: return QStringLiteral("Reconnect");
    default: return {};
    }
}

bool WhatsAppAvatarRowState::canManage() const {
    return _view.account && (_view.state == WhatsAppRowState::connected || _view.state == WhatsAppRowState::connecting);
}

QString WhatsAppAvatarRowState::accountLine(const WhatsAppAccount &account) {
    QStringList parts;
    const QString phone = AvatarWhatsAppView::formatPhone(account.number);
    if (!phone.isEmpty()) parts << phone;
    if (!account.label.isEmpty()) parts << account.label;
    return parts.join(QStringLiteral(" · "));
}

QVariantList WhatsAppAvatarRowState::freeAccounts() const {
    QVariantList list;
    for (const WhatsAppAccount &a : _view.free) list << QVariantMap{{"id", a.id}, {"line", accountLine(a)}};
    return list;
}

QString WhatsAppAvatarRowState::phone() const {
    return _view.account ? _view.account->number.value_or(QString()) : QString();
}

void WhatsAppAvatarRowState::refresh() { platform::fireAndForget(_refresh(), QString::fromLatin1(Tag)); }

QCoro::Task<> WhatsAppAvatarRowState::_refresh() {
    QPointer<WhatsAppAvatarRowState> self(this);
    auto asking = AvatarWhatsApp::view(_avatarId);
    AvatarWhatsAppView view = co_await std::move(asking);
    if (!self) co_return;
    self->_view = std::move(view);
    emit self->changed();
}

void WhatsAppAvatarRowState::act() {
    if (_busy) return;
    switch (_view.state) {
    case WhatsAppRowState::unknown:
        _view = AvatarWhatsAppView::checking();
        emit changed();
        refresh();
        break;
    case WhatsAppRowState::notConnected:
    case WhatsAppRowState::loggedOut: emit openConnect(); break;
    case WhatsAppRowState::computerOffline: platform::fireAndForget(_reconnect(), QString::fromLatin1(Tag)); break;
    default: break;
    }
}

QCoro::Task<> WhatsAppAvatarRowState::_reconnect() {
    QPointer<WhatsAppAvatarRowState> self(this);
    _busy = true;
    emit changed();
    auto reconnecting = AvatarWhatsApp::reconnect();
    const bool ok = co_await std::move(reconnecting);
    auto waiting = platform::sleepFor(std::chrono::seconds(3));
    co_await std::move(waiting);
    if (!self) co_return;
    auto refreshing = self->_refresh();
    co_await std::move(refreshing);
    if (!self) co_return;
    self->_busy = false;
    emit self->changed();
    if (!ok || self->_view.state == WhatsAppRowState::computerOffline)
        emit self->message(QStringLiteral("Couldn't reconnect yet. Check this computer is online and signed in, then try again."));
}

void WhatsAppAvatarRowState::connectClosed(bool connected) {
    refresh();
    if (connected) emit message(name() + QStringLiteral("'s WhatsApp is connected."));
}

// ---- Connect sheet ------------------------------------------------------------------------

WhatsAppConnectSheetState::WhatsAppConnectSheetState(QObject *parent) : QObject(parent) {
    _tick.setInterval(std::chrono::seconds(1));
    connect(&_tick, &QTimer::timeout, this, [this] {
        if (_secondsLeft > 0) --_secondsLeft;
        emit changed();
    });
    _poll.setInterval(std::chrono::seconds(3));
    connect(&_poll, &QTimer::timeout, this, &WhatsAppConnectSheetState::_pollOnce);
}

QString WhatsAppConnectSheetState::countdownOf(int secondsLeft) {
    if (secondsLeft < 1) return QStringLiteral("This code expired.");
    return QStringLiteral("Valid for %1:%2 · waiting for WhatsApp...")
        .arg(secondsLeft / 60)
        .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> WhatsAppConnectSheetState::numberRefusal(const QString &number) {
    qsizetype digits = 0;
    for (const QChar c : number)
        if (c.isDigit() && c.unicode() < 128) ++digits;
    if (digits < 8 || digits > 15) return QStringLiteral("Enter the WhatsApp number with its country code.");
    return std::nullopt;
}

void WhatsAppConnectSheetState::copyCode() const {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(plainCode());
}

void WhatsAppConnectSheetState::getCode(const QString &number) {
    platform::fireAndForget(_getCode(number), QString::fromLatin1(Tag));
}

void WhatsAppConnectSheetState::use(const QString &accountId) {
    if (!_busy.isEmpty()) return;
    platform::fireAndForget(_use(accountId), QString::fromLatin1(Tag));
}

void WhatsAppConnectSheetState::reset() {
    ++_generation;
    _tick.stop();
    _poll.stop();
    _code.clear();
    _error.clear();
    _busy.clear();
    _secondsLeft = 0;
    _done = false;
    emit changed();
}

QCoro::Task<> WhatsAppConnectSheetState::_getCode(QString number) {
    if (!_busy.isEmpty()) co_return;
    if (const auto refusal = numberRefusal(number)) {
        _error = *refusal;
        emit changed();
        co_return;
    }
    QString digits;
    for (const QChar c : number)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    QPointer<WhatsAppConnectSheetState> self(this);
    const int generation = _generation;
    _busy = QStringLiteral("code");
    _error.clear();
    emit changed();
    auto linking = AvatarWhatsApp::link(_avatarId, _avatarName, digits);
    const Json result = co_await std::move(linking);
    if (!self || self->_generation != generation) co_return;
    self->_busy.clear();
    if (json::isTrue(result, "alreadyLinked")) {
        self->_done = true;
        emit self->changed();
        co_return;
    }
    const Json *codeValue = json::member(result, "code");
    const QString code = codeValue && !codeValue->is_null() ? json::text(codeValue) : QString();
    const Json *error = json::member(result, "_error");
    const bool failed = error && !error->is_null();
    if (!failed && !code.isEmpty()) {
        self->_code = code;
        const Json *expires = json::member(result, "expiresInSeconds");
        self->_secondsLeft = expires && expires->is_number() ? static_cast<int>(expires->get<double>()) : 160;
        self->_tick.start();
        self->_poll.start();
    } else {
        self->_error = failed ? json::text(error) : QStringLiteral("Could not get a code. Is Quarnhold open on your computer?");
    }
    emit self->changed();
}

void WhatsAppConnectSheetState::_pollOnce() {
    if (_secondsLeft <= 0) {
        _poll.stop();
        return;
    }
    QPointer<WhatsAppConnectSheetState> self(this);
    const int generation = _generation;
    platform::fireAndForget(
        [](QPointer<WhatsAppConnectSheetState> self, int generation, QString avatarId) -> QCoro::Task<> {
            auto asking = AvatarWhatsApp::view(avatarId);
            const AvatarWhatsAppView view = co_await std::move(asking);
            if (!self || self->_generation != generation || self->_done) co_return;
            if (view.account && view.account->linked) {
                self->_tick.stop();
                self->_poll.stop();
                self->_done = true;
                emit self->changed();
            }
        }(self, generation, _avatarId),
        QString::fromLatin1(Tag));
}

QCoro::Task<> WhatsAppConnectSheetState::_use(QString accountId) {
    QPointer<WhatsAppConnectSheetState> self(this);
    const int generation = _generation;
    _busy = QStringLiteral("use:") + accountId;
    _error.clear();
    emit changed();
    auto assigning = AvatarWhatsApp::assign(accountId, _avatarId, _avatarName);
    const std::optional<QString> err = co_await std::move(assigning);
    if (!self || self->_generation != generation) co_return;
    self->_busy.clear();
    if (!err) self->_done = true;
    else self->_error = withoutRpcPrefix(*err);
    emit self->changed();
}

// ---- Manage sheet -------------------------------------------------------------------------

WhatsAppManageSheetState::WhatsAppManageSheetState(QObject *parent) : QObject(parent) {}

void WhatsAppManageSheetState::take(WhatsAppAvatarRowState *row) {
    if (row) takeView(row->avatarId(), row->name(), row->view());
}

void WhatsAppManageSheetState::takeView(const QString &avatarId, const QString &avatarName, const AvatarWhatsAppView &view) {
    _avatarId = avatarId;
    _avatarName = avatarName;
    _view = view;
    _awareness = view.account && view.account->awareness;
    _busy.clear();
    emit changed();
}

QString WhatsAppManageSheetState::accountLine() const {
    return _view.account ? WhatsAppAvatarRowState::accountLine(*_view.account) : QString();
}

QString WhatsAppManageSheetState::stateLine() const {
    if (_view.state == WhatsAppRowState::connected)
        return QStringLiteral("Connected. ") + _avatarName + QStringLiteral(" can read your chats when you ask.");
    if (_view.state == WhatsAppRowState::connecting)
        return QStringLiteral("Linked, waiting for WhatsApp. Keep your phone online.");
    return _view.words();
}

void WhatsAppManageSheetState::unlink() {
    if (_busy.isEmpty() && _view.account) platform::fireAndForget(_unlink(), QString::fromLatin1(Tag));
}
void WhatsAppManageSheetState::remove() {
    if (_busy.isEmpty() && _view.account) platform::fireAndForget(_remove(), QString::fromLatin1(Tag));
}
void WhatsAppManageSheetState::learn() {
    if (_busy.isEmpty() && personal()) platform::fireAndForget(_learn(), QString::fromLatin1(Tag));
}
void WhatsAppManageSheetState::setAwareness(bool on) {
    if (_busy.isEmpty() && personal()) platform::fireAndForget(_setAwareness(on), QString::fromLatin1(Tag));
}

QCoro::Task<> WhatsAppManageSheetState::_unlink() {
    QPointer<WhatsAppManageSheetState> self(this);
    _busy = QStringLiteral("unlink");
    emit changed();
    auto unlinking = AvatarWhatsApp::unlink(_view.account->id);
    const std::optional<QString> err = co_await std::move(unlinking);
    if (!self) co_return;
    self->_busy.clear();
    emit self->changed();
    if (!err) emit self->closeSheet();
    else emit self->message(*err);
}

QCoro::Task<> WhatsAppManageSheetState::_remove() {
    QPointer<WhatsAppManageSheetState> self(this);
    _busy = QStringLiteral("remove");
    emit changed();
    auto removing = AvatarWhatsApp::unassign(_view.account->id);
    const std::optional<QString> err = co_await std::move(removing);
    if (!self) co_return;
    self->_busy.clear();
    emit self->changed();
    if (!err) emit self->closeSheet();
    else emit self->message(*err);
}

QCoro::Task<> WhatsAppManageSheetState::_learn() {
    QPointer<WhatsAppManageSheetState> self(this);
    _busy = QStringLiteral("learn");
    emit changed();
    auto learning = AvatarWhatsApp::learn(_avatarId);
    const QString text = co_await std::move(learning);
    if (!self) co_return;
    self->_busy.clear();
    emit self->changed();
    emit self->message(text);
}

QCoro::Task<> WhatsAppManageSheetState::_setAwareness(bool on) {
    QPointer<WhatsAppManageSheetState> self(this);
    _awareness = on;
    emit changed();
    auto saving = AvatarWhatsApp::setAwareness(_view.account->id, on);
    const std::optional<QString> err = co_await std::move(saving);
    if (!self || !err) co_return;
    self->_awareness = !on;
    emit self->changed();
    emit self->message(*err);
}

} // namespace qh
