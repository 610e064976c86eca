/*
 * Loads an avatar's earnings, referral link and bank payout profile from the server and turns them
 * into finished texts and rows for a QML page. start() loads in a fixed order: avatar, link,
 * statistics, payout profile; refresh() repeats only the last two. The fetches hand their JSON to
 * applyStats and applyPayoutProfile, which fill the fields and emit changed(), so that the getters
 * are read anew. Both can write the payout date and the completion flag, so their order matters.
 * The coroutines test a QPointer after waiting, because the controller may be destroyed meanwhile.
 */
#include "features/settings/referral_controller.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <cmath>
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

// The order in which roles() lists the kinds it knows, whatever order the server sends them in.
const char *const kEarningRoles[] = {"creator", "bundle_seller", "referral", "reseller"};
// Both the keys looked up in the map given to savePayout and the names sent to the server, so a
// rename here has to be matched on both sides.
const char *const kPayoutFields[] = {"account_holder_name", "bank_account_number", "confirm_bank_account_number", "ifsc_code",
                                     "bank_name", "branch_name", "pan_number", "upi_id"};

// Parsing is told not to throw: malformed text yields a discarded value, which fails the object
// test like an array or a bare number does. Callers see one kind of failure, nullopt.
std::optional<Json> earningsObject(const QByteArray &body) {
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    if (!decoded.is_object()) return std::nullopt;
    return decoded;
}

// Missing or null gives the default; anything else its text form.
QString earningsText(const Json &map, const char *key, const QString &fallback = {}) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? json::text(v) : fallback;
}

// Falls back only when the first key is missing or null. A first value of 0 counts as present and
// wins over a nonzero second one.
const Json *earningsPresentOr(const Json &map, const char *first, const char *second) {
    const Json *v = json::member(map, first);
    return v && !v->is_null() ? v : json::member(map, second);
}

} // namespace

// Nothing is requested until start(). The loading flag is already true by then, so a page bound to
// it opens in its loading state.
ReferralController::ReferralController(QObject *parent) : QObject(parent) {}

// Accepts a number or its text form and gives 0 for everything else, so a malformed field never
// stops the page. Fractions are cut towards zero: 12.9 gives 12 and -3.7 gives -3. Text has to be
// a whole number once trimmed: " 42 " gives 42, but "4.5" gives 0.
qint64 ReferralController::safeInt(const Json *v) {
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // NaN and infinity have no integer value, and converting them would be undefined
        // behaviour.
        return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
    }
    if (v->is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The fractional counterpart of safeInt: " 12.5 " gives 12.5, while null, a boolean or text that
// is not a number gives 0.
double ReferralController::safeDouble(const Json *v) {
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

// The tests run from large to small. From 100000 up the amount is shown in lakhs with one decimal,
// so 250000 becomes 2.5L, and this holds for either currency symbol. Below that, whole amounts
// drop their decimals (1500) and others show two (12.5 becomes 12.50).
QString ReferralController::formatAmount(const QString &symbol, double x) {
    if (x >= 100000) return symbol + QString::number(x / 100000, 'f', 1) + u'L';
    if (x == std::trunc(x)) return symbol + QString::number(x, 'f', 0);
    return symbol + QString::number(x, 'f', 2);
}

// The first source that says anything decides, and later ones are not consulted. Region "US"
// answers no even if "IN" is among the preferred regions. With no region, "en_IN" splits into "en"
// and "IN" and answers yes; a bare "hi" has no second part, so the preferred regions are searched.
bool ReferralController::isIndian(const QString &region, const QString &localeName, const QStringList &preferredRegions) {
    if (!region.isEmpty()) return region == QLatin1String("IN");
    static const QRegularExpression separators(QStringLiteral("[_-]"));
    const QStringList parts = localeName.split(separators);
    if (parts.size() >= 2) return parts.last().toUpper() == QLatin1String("IN");
    return preferredRegions.contains(QStringLiteral("IN"));
}

// Gathers the three inputs for isIndian from the system, which keeps the decision itself free of
// the machine's settings.
bool ReferralController::detectIsIndian() {
    const QLocale system = QLocale::system();
    // An unknown territory has to become an empty string, since that is what makes isIndian go on
    // to the locale name.
    const QString region = system.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(system.territory());
    QStringList preferred;
    for (const QString &name : system.uiLanguages()) {
        const QLocale l(name);
        if (l.territory() != QLocale::AnyTerritory) preferred << QLocale::territoryToCode(l.territory());
    }
    return isIndian(region, system.name(), preferred);
}

// An unknown role still gets a presentable row: its underscores become spaces, so "gift_card"
// reads "gift card", with a neutral icon and colour. Only an empty role is labelled "Sale".
ReferralController::RoleLook ReferralController::configForRole(const QString &role) {
    if (role == QLatin1String("creator")) return {QStringLiteral("Course Sale"), QStringLiteral("school"), QStringLiteral("#34D399")};
    if (role == QLatin1String("bundle_seller")) return {QStringLiteral("Bundle Commission"), QStringLiteral("inventory_2"), QStringLiteral("#A855F7")};
    if (role == QLatin1String("referral")) return {QStringLiteral("Referral"), QStringLiteral("share"), QStringLiteral("#60A5FA")};
    if (role == QLatin1String("reseller")) return {QStringLiteral("Reseller Earning"), QStringLiteral("handshake"), QStringLiteral("#FBBF24")};
    QString label = role;
    label.replace(u'_', u' ');
    return {role.isEmpty() ? QStringLiteral("Sale") : label, QStringLiteral("receipt"), QStringLiteral("#9CA3AF")};
}

// A sale with no role, or a blank one, is treated as a referral, so configForRole's "Sale" label
// is not reached from here.
QString ReferralController::saleRole(const Json &sale) {
    const QString role = earningsText(sale, "role").trimmed();
    return role.isEmpty() ? QStringLiteral("referral") : role;
}

QString ReferralController::saleDate(const QString &timestamp) {
    if (timestamp.isEmpty()) return {};
    // The date's own fields: no conversion to the local zone.
    const QDateTime at = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
    if (at.isValid()) return QLocale::c().toString(at.date(), QStringLiteral("d MMM yyyy"));
    // Text that does not parse as a timestamp still shows its first ten characters, the length of
    // an ISO calendar date. Anything shorter gives no date at all.
    return timestamp.size() >= 10 ? timestamp.left(10) : QString();
}

// The colon is part of each prefix, so "course_reseller:7" does not match "course:" and the order
// of the tests does not matter. An unrecognised source is shown as it came.
QString ReferralController::sourceLabel(const QString &source) {
    if (source.startsWith(QLatin1String("course:"))) return QStringLiteral("Course purchase");
    if (source.startsWith(QLatin1String("course_bundle_commission:"))) return QStringLiteral("App subscription bundle");
    if (source.startsWith(QLatin1String("course_reseller:"))) return QStringLiteral("Resold course");
    return source;
}

// The locale is examined once and the answer kept, so the currency cannot change between two
// amounts on the page. A value given through setIndian beforehand prevents the detection
// altogether.
bool ReferralController::indian() const {
    if (!_isIndian) _isIndian = detectIsIndian();
    return *_isIndian;
}

// Adds both parts in the currency being shown, with the rate in rupees per dollar. At a rate of
// 85, 170 rupees and 2 dollars give 340 in rupees or 4 in dollars. The division relies on the rate
// staying above zero, which applyStats ensures.
double ReferralController::unify(double inr, double usd) const { return indian() ? inr + usd * _rate : usd + inr / _rate; }

QString ReferralController::fmt(double x) const { return formatAmount(indian() ? QStringLiteral("₹") : QStringLiteral("$"), x); }

// Not served here, there is no payout, bank or profile to speak of: the page says why instead.
QString ReferralController::payoutChip() const {
    if (!served()) return {};
    // The date, not the day count, tells whether a payout is scheduled, because 0 days is also the
    // value held before anything is loaded.
    return _nextPayoutDate.isEmpty() ? QStringLiteral("Payout pending") : QStringLiteral("Payout in %1 days").arg(_daysToPayout);
}

QString ReferralController::payoutLine() const {
    if (!served()) return {};
    if (_nextPayoutDate.isEmpty()) return QStringLiteral("Next payout date will appear after profile setup");
    return QStringLiteral("Next payout in %1 days · %2").arg(_daysToPayout).arg(_nextPayoutDate);
}

QString ReferralController::profileChip() const {
    if (!served()) return {};
    if (!_profileCompleted) return QStringLiteral("Profile incomplete");
    // A copy is taken because replace() edits the string in place and the stored status must keep
    // its underscores. "not_submitted" is shown as "Profile: not submitted".
    QString status = _status;
    return QStringLiteral("Profile: ") + status.replace(u'_', u' ');
}

QString ReferralController::beneficiaryLine() const {
    if (!_profileCompleted) return {};
    QString line = (_holder.isEmpty() ? QStringLiteral("Beneficiary") : _holder) + QStringLiteral(" · ") + _masked + QStringLiteral(" · ") + _ifsc;
    if (!_bank.isEmpty()) line += QStringLiteral(" · ") + _bank;
    return line;
}

// Known kinds come first in their fixed order, then the others as the object yields them. Keys
// "tips", "referral" and "creator" give creator, referral, tips.
QVariantList ReferralController::roles() const {
    QStringList order;
    for (const char *role : kEarningRoles)
        if (_byRole.contains(role)) order << QString::fromLatin1(role);
    for (const auto &[key, value] : _byRole.items())
        if (!order.contains(QString::fromStdString(key))) order << QString::fromStdString(key);
    QVariantList rows;
    for (const QString &role : order) {
        const Json &entry = _byRole.at(role.toStdString());
        // An entry that is not an object is read as an empty one, so its row appears with 0 sales
        // and a zero amount instead of failing.
        const Json e = entry.is_object() ? entry : Json::object();
        const RoleLook look = configForRole(role);
        const qint64 count = safeInt(json::member(e, "count"));
        const Json *label = json::member(e, "label");
        // A label sent by the server takes precedence over the built-in one; the icon and colour
        // are always taken from configForRole.
        rows << QVariantMap{{QStringLiteral("label"), label && !label->is_null() ? json::text(label) : look.label},
                            {QStringLiteral("icon"), look.icon},
                            {QStringLiteral("color"), look.color},
                            {QStringLiteral("countText"), QStringLiteral("%1 sale%2").arg(count).arg(count == 1 ? "" : "s")},
                            {QStringLiteral("amountText"), fmt(unify(safeDouble(json::member(e, "commission_inr")),
                                                                     safeDouble(json::member(e, "commission_usd"))))}};
    }
    return rows;
}

// The keys of the returned map are the names a page delegate reads. Parts without data become
// empty strings rather than being left out, so each row has the same keys.
QVariantMap ReferralController::saleRow(const Json &sale) const {
    const RoleLook look = configForRole(saleRole(sale));
    const double commission = unify(safeDouble(json::member(sale, "commission_inr")), safeDouble(json::member(sale, "commission_usd")));
    const double amount = unify(safeDouble(json::member(sale, "amount_inr")), safeDouble(json::member(sale, "amount_usd")));
    const double rate = safeDouble(json::member(sale, "commission_rate"));
    // Collected as a list so that the separator appears only between parts that exist.
    QStringList second;
    const QString source = sourceLabel(earningsText(sale, "source"));
    const QString date = saleDate(earningsText(sale, "timestamp"));
    if (!source.isEmpty()) second << source;
    if (!date.isEmpty()) second << date;
    // The rate is a fraction, rounded to a whole percentage: 0.2 gives 20% and 0.125 gives 13%. A
    // rate of zero or less shows no badge, and a sale amount of zero or less shows no "of" text.
    return {{QStringLiteral("label"), look.label},
            {QStringLiteral("icon"), look.icon},
            {QStringLiteral("color"), look.color},
            {QStringLiteral("badge"), rate > 0 ? QString::number(std::llround(rate * 100)) + u'%' : QString()},
            {QStringLiteral("detail"), second.join(QStringLiteral(" · "))},
            {QStringLiteral("commissionText"), u'+' + fmt(commission)},
            {QStringLiteral("amountText"), amount > 0 ? QStringLiteral("of ") + fmt(amount) : QString()}};
}

// Bounded by both the sales held and the number allowed to show. With 23 sales and a limit of 10
// there are 10 rows and 13 remaining; two calls of loadMore raise the limit to 30 and all 23
// appear.
QVariantList ReferralController::visibleSales() const {
    QVariantList rows;
    for (int i = 0; i < salesCount() && i < _visible; ++i) rows << saleRow(_sales[size_t(i)]);
    return rows;
}

// Replaces the figures as a whole: apart from the exchange rate, a field missing from the answer
// goes back to zero, empty or false rather than keeping its earlier value.
void ReferralController::applyStats(const Json &s) {
    const double rate = safeDouble(json::member(s, "fx_rate_usd_inr"));
    // A missing or unusable rate reads as 0 and is ignored, leaving the previous rate in force.
    // Storing it would make unify divide by zero.
    if (rate > 0) _rate = rate;
    _totalSales = safeInt(json::member(s, "total_sales"));
    _monthSales = safeInt(json::member(s, "current_month_sales"));
    _totalInr = safeDouble(earningsPresentOr(s, "total_earnings_inr", "total_commission_inr"));
    _totalUsd = safeDouble(json::member(s, "total_commission_usd"));
    _monthInr = safeDouble(earningsPresentOr(s, "current_month_earnings_inr", "current_month_commission_inr"));
    _monthUsd = safeDouble(json::member(s, "current_month_commission_usd"));
    _daysToPayout = safeInt(json::member(s, "days_to_next_payout"));
    _nextPayoutDate = earningsText(s, "next_payout_date");
    _profileCompleted = json::isTrue(s, "payout_profile_completed");
    const Json *byRole = json::member(s, "earnings_by_role");
    _byRole = byRole && byRole->is_object() ? *byRole : Json::object();
    // Cleared first, so a refresh replaces the list instead of adding to it. Only objects are
    // kept, which is what saleRow expects and what salesCount counts.
    _sales.clear();
    if (const Json *recent = json::member(s, "recent_sales"); recent && recent->is_array())
        for (const Json &sale : *recent)
            if (sale.is_object()) _sales.push_back(sale);
    // Emitted once, after every field is set, so no getter reads a mixture of old and new figures.
    emit changed();
}

// The payout date and day count are overwritten only when the profile carries them; otherwise
// those from the statistics stand.
void ReferralController::applyPayoutProfile(const Json &p) {
    _status = earningsText(p, "verification_status", QStringLiteral("not_submitted"));
    _masked = earningsText(p, "masked_bank_account_number");
    _bank = earningsText(p, "bank_name");
    _ifsc = earningsText(p, "ifsc_code");
    _holder = earningsText(p, "account_holder_name");
    if (const Json *days = json::member(p, "days_to_next_payout"); days && !days->is_null()) _daysToPayout = safeInt(days);
    if (const Json *date = json::member(p, "next_payout_date"); date && !date->is_null()) _nextPayoutDate = json::text(date);
    // Judged from the fields themselves, replacing the flag applyStats took from the server.
    // Holder, masked account and bank code are all required; the bank's name is not.
    _profileCompleted = !_holder.isEmpty() && !_masked.isEmpty() && !_ifsc.isEmpty();
    emit changed();
}

// Reports through both the signal and a toast, so a listener that also displays the signal would
// show the message twice.
void ReferralController::say(const QString &message, bool failure) {
    emit snackbar(message, failure);
    if (failure) showErrorToast(message);
    else showSuccessToast(message);
}

void ReferralController::start() { platform::fireAndForget(_loadData(), QStringLiteral("[earnings] load")); }
void ReferralController::refresh() {
    // Drops repeated presses while a refresh is running. The flag is set inside the coroutine, not
    // here.
    if (_refreshing) return;
    platform::fireAndForget(_refreshPerformance(), QStringLiteral("[earnings] refresh"));
}

void ReferralController::loadMore() {
    // The limit may run past the number of sales: visibleSales stops at the end of the list and
    // remainingSales never goes below zero.
    _visible += 10;
    emit changed();
}

void ReferralController::copyLink() {
    // The link has three states: unset while no answer has come, empty after a failure, and
    // otherwise usable. Unset means a silent return, since there is nothing to report yet.
    if (!_link) return;
    // A failed registration leaves no link: copying nothing is no success.
    if (_link->isEmpty()) {
        say(LinkUnavailable, true);
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(*_link);
    say(Copied, false);
}

void ReferralController::shareLink() {
    if (!_link) return;
    if (_link->isEmpty()) {
        say(LinkUnavailable, true);
        return;
    }
    // No share sheet on this desktop: the invitation goes to the clipboard.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(QStringLiteral("Join Quarnhold — Create music, videos & art with AI\n\n") + *_link);
    say(Copied, false);
}

void ReferralController::savePayout(const QVariantMap &fields) {
    if (_savingPayout) return;
    // The pointer and fields are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at its first
    // suspension.
    platform::fireAndForget([](QPointer<ReferralController> self, QVariantMap fields) -> QCoro::Task<> {
        QCoro::Task<QString> saving = self->_savePayoutProfile(std::move(fields));
        const QString failure = co_await std::move(saving);
        // The controller may have gone during the save, and then there is nobody left to emit the
        // result.
        if (!self) co_return;
        if (failure.isEmpty()) emit self->payoutSaved();
        else emit self->payoutFailed(failure);
    }(QPointer(this), fields), QStringLiteral("[earnings] save payout"));
}

QCoro::Task<> ReferralController::_loadData() {
    QPointer self(this);
    _loading = true;
    emit changed();
    try {
        std::optional<Json> avatar;
        if (auto port = platform::Registry::instance().tryFind<HomeControllerPort>()) avatar = co_await port->getCurrentAvatar();
        if (!self) co_return;
        // No registered port, no avatar and an answer that is not an object all end in the same
        // message, and none of the later requests is made.
        if (!avatar || !avatar->is_object()) {
            _error = NoAvatar;
        } else {
            _avatarId = earningsText(*avatar, "id").trimmed();
            _avatarName = json::string(*avatar, "name");
            // The steps run one after another. The link and the statistics need the avatar id set
            // just above, and the payout profile comes last so that its values prevail over those
            // of the statistics. Each step catches its own errors, so a failed link does not keep
            // the figures from loading.
            co_await _registerReferralLink();
            if (!self) co_return;
            co_await _fetchStats();
            if (!self) co_return;
            co_await _fetchPayoutProfile();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Earnings load error: " + QString::fromUtf8(e.what());
        if (self) _error = LoadFailed;
    }
    if (!self) co_return;
    _loading = false;
    emit changed();
}

QCoro::Task<> ReferralController::_registerReferralLink() {
    if (_avatarId.isEmpty()) co_return;
    QPointer self(this);
    // Kept aside to compare after the wait: if the avatar has changed by then, the answer belongs
    // to another one and is dropped.
    const QString avatarId = _avatarId;
    std::optional<QString> link;
    try {
        Json body = Json::object();
        body["avatar_id"] = avatarId.toStdString();
        body["avatar_name"] = _avatarName.toStdString();
        body["product_id"] = "plus_monthly";
        auto posting = ApiClient::post(QStringLiteral("/api/v2/referral/generate-link"), std::move(body));
        const ApiClient::Response response = co_await std::move(posting);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status == 200) {
            const std::optional<Json> answer = earningsObject(response.body);
            if (!answer) throw std::runtime_error("the link answer is not a JSON object");
            link = earningsText(*answer, "referral_url");
            if (self) self->_unavailable.clear();
        } else {
            // Every status other than 200 leaves an empty link, meaning asked for and not
            // available. Only 501 also sets the reason that turns served() false and blanks the
            // payout texts; other statuses leave that reason as it was.
            link = QString();
            if (response.status == 501) {
                const std::optional<Json> answer = earningsObject(response.body);
                const QString detail = answer ? earningsText(*answer, "detail").trimmed() : QString();
                if (self) self->_unavailable = detail.isEmpty() ? LinkUnavailable : detail;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Referral link registration error: " + QString::fromUtf8(e.what());
        // A request that fails or an unreadable answer also ends as an empty link, so copyLink can
        // report it instead of staying silent.
        link = QString();
    }
    if (!self || self->_avatarId != avatarId) co_return;
    _link = link;
    emit changed();
}

QCoro::Task<> ReferralController::_fetchStats() {
    if (_avatarId.isEmpty()) co_return;
    QPointer self(this);
    try {
        // The id is percent-encoded because a slash or question mark in it would otherwise alter
        // the path.
        const QString path = QStringLiteral("/api/v2/referral/stats/") + QString::fromLatin1(QUrl::toPercentEncoding(_avatarId)) +
                             QStringLiteral("?limit=50");
        auto asking = ApiClient::get(path);
        const ApiClient::Response response = co_await std::move(asking);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        // A refusal leaves the figures already shown untouched and is not reported to the user.
        // The same goes for the errors caught below, which are only logged.
        if (response.status != 200) co_return;
        const std::optional<Json> answer = earningsObject(response.body);
        if (!answer) throw std::runtime_error("the statistics answer is not a JSON object");
        if (self) applyStats(*answer);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Fetch earnings stats error: " + QString::fromUtf8(e.what());
    }
}

// The request carries no avatar id, so unlike the link and the statistics it is made even when the
// id is empty.
QCoro::Task<> ReferralController::_fetchPayoutProfile() {
    QPointer self(this);
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v2/referral/payout-profile"));
        const ApiClient::Response response = co_await std::move(asking);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status != 200) co_return;
        const std::optional<Json> answer = earningsObject(response.body);
        if (!answer) throw std::runtime_error("the payout profile is not a JSON object");
        if (self) applyPayoutProfile(*answer);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Fetch payout profile error: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ReferralController::_refreshPerformance() {
    QPointer self(this);
    _refreshing = true;
    // Returns the list to its first ten rows, undoing earlier calls of loadMore. The referral link
    // is not requested again.
    _visible = 10;
    emit changed();
    co_await _fetchStats();
    if (!self) co_return;
    co_await _fetchPayoutProfile();
    if (!self) co_return;
    _refreshing = false;
    emit changed();
}

QCoro::Task<QString> ReferralController::_savePayoutProfile(QVariantMap fields) {
    // Tested here as well as in savePayout, since this coroutine can also be called directly.
    if (_savingPayout) co_return QStringLiteral("A save is already running.");
    QPointer self(this);
    _savingPayout = true;
    emit changed();
    QString failure;
    try {
        Json body = Json::object();
        // Every key is sent, trimmed, and a field missing from the map goes out as an empty
        // string.
        for (const char *key : kPayoutFields) body[key] = fields.value(QString::fromLatin1(key)).toString().trimmed().toStdString();
        auto putting = ApiClient::put(QStringLiteral("/api/v2/referral/payout-profile"), std::move(body));
        const ApiClient::Response response = co_await std::move(putting);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status != 200) {
            const Json decoded = Json::parse(response.body.toStdString(), nullptr, false);
            if (!decoded.is_object()) throw std::runtime_error("the refusal is not a JSON object");
            // The server's own explanation is thrown so that the handler below turns it into the
            // returned text, in the same way as a connection failure.
            throw std::runtime_error(earningsText(decoded, "detail", QStringLiteral("Failed to save payout profile")).toStdString());
        }
        // Reads back what the server now holds, such as the masked account number. Here the
        // statistics come second, so their completion flag and payout date prevail. Neither fetch
        // throws its errors on, so a failed reading does not turn a successful save into a
        // failure.
        if (self) co_await _fetchPayoutProfile();
        if (self) co_await _fetchStats();
        if (self) say(PayoutSaved, false);
    } catch (const std::exception &e) {
        failure = QStringLiteral("Payout profile error: ") + QString::fromUtf8(e.what()).remove(QStringLiteral("Exception: "));
        if (self) say(failure, true);
    }
    // Reached after success and failure alike, so the form can be submitted again.
    if (self) {
        _savingPayout = false;
        emit changed();
    }
    co_return failure;
}

} // namespace qh
