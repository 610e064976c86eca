/*
 * Turns one entry's chakra scores and the person's stored consciousness state into the numbers,
 * texts and colours of a dialog. open() takes over the scores at once and starts fetch(), which
 * ends in setState(); both steps emit changed(), and the bound properties are then read again.
 * Nothing derived is kept: the getters work it out afresh from _chakras and _state. Values from
 * the state pass through number() and numberMap(), which put defaults in place of absent or
 * mistyped ones, so a dialog without a state still has its scores and placeholder texts.
 */
#include "features/analysis/inner_universe_dialog_state.h"

#include <QColor>
#include <QDebug>
#include <array>
#include <algorithm>
#include <cmath>

#include "base/api/quarnhold_api_service.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "services/storage/storage_prefs.h"
#include "shared/journal/chakra_wave_chart.h"

namespace qh {

namespace {

// phiText() measures from this value, and metrics() gives it out as the Φ card's baseline and
// prints it in the formula of C, so a change here moves all three.
constexpr double kPhiBaseline = 0.3;

// stateRows() matches name against the entry's chakra names letter for letter; shown is just the
// label.
struct FullChakra {
    const char *name;
    QRgb dot;
    const char *shown;
};

// Top to bottom, the order of the state vector.
constexpr FullChakra kFullChakras[] = {
    {"Crown Chakra", 0xFF9C27B0, "Crown"},          {"Third Eye Chakra", 0xFF3F51B5, "Third Eye"},
    {"Throat Chakra", 0xFF2196F3, "Throat"},        {"Heart Chakra", 0xFF4CAF50, "Heart"},
    {"Solar Plexus Chakra", 0xFFFFC107, "Solar Plexus"}, {"Sacral Chakra", 0xFFFF9800, "Sacral"},
    {"Root Chakra", 0xFFF44336, "Root"},
};

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

// Takes text with something in it: " a1 " gives "a1", while a number, a blank or a missing key
// gives none. fetch() tries its second source on none.
std::optional<QString> idOf(const std::optional<Json> &avatar) {
    if (!avatar || !avatar->is_object()) return std::nullopt;
    const auto it = avatar->find("id");
    if (it == avatar->end() || !it->is_string()) return std::nullopt;
    const QString id = QString::fromStdString(it->get<std::string>()).trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

} // namespace

InnerUniverseDialogState::InnerUniverseDialogState(QObject *parent) : QObject(parent) {}

// The scores are set before the fetch starts, so Ī and the score rows can be read while the state
// is on its way.
void InnerUniverseDialogState::open(const QVariant &chakras) {
    QList<Chakra> list;
    for (const QVariant &c : ChakraWaveChart::listOf(chakras)) list << ChakraWaveChart::chakraOf(c);
    setChakras(list);
    platform::fireAndForget(fetch(), QStringLiteral("[inner-space] fetch"));
}

void InnerUniverseDialogState::setChakras(const QList<Chakra> &chakras) {
    _chakras = chakras;
    emit changed();
}

// Anything but a JSON object counts as no state, which lets the readers call find() on _state
// without a type check. Loading ends here even when nothing was found, or the dialog would go on
// waiting after a failure.
void InnerUniverseDialogState::setState(std::optional<Json> state) {
    _state = state && state->is_object() ? std::move(state) : std::nullopt;
    _loading = false;
    emit changed();
}

// Looks for an avatar id in the cached map, then through the home controller, and asks for the
// state of that avatar and person. A missing id and a caught exception end alike, in setState()
// with an empty state.
QCoro::Task<> InnerUniverseDialogState::fetch() {
    // This object may be destroyed during a wait while the coroutine's frame lives on. The pointer
    // is null then, so it is checked before a member is touched again.
    QPointer<InnerUniverseDialogState> self(this);
    std::optional<Json> state;
    try {
        // Read before the first wait, so the request is for the person who was signed in when the
        // fetch began.
        const QString uid = SignedInUser::uid();
        auto cached = StoragePrefs::getCachedCurrentAvatarMap();
        const std::optional<Json> cachedAvatar = co_await std::move(cached);
        std::optional<QString> avatarId = idOf(cachedAvatar);
        if (!self) co_return;
        if (!avatarId) {
            if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
                auto current = home->getCurrentAvatar();
                const std::optional<Json> currentAvatar = co_await std::move(current);
                avatarId = idOf(currentAvatar);
            }
        }
        if (!self) co_return;
        if (!uid.isEmpty() && avatarId) {
            auto asking = QuarnholdApiService().getConsciousnessState(*avatarId, uid);
            state = co_await std::move(asking);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[inner-space] no state:" << e.what();
    }
    if (!self) co_return;
    setState(std::move(state));
}

double InnerUniverseDialogState::number(const char *key, double fallback) const {
    if (!_state) return fallback;
    const auto it = _state->find(key);
    if (it == _state->end() || !it->is_number()) return fallback;
    return it->get<double>();
}

// An empty list stands for no state, no such key or a value that is not an object. An entry that
// is not a number stays in the list: {"root": null} gives root with the value of other.
QList<QPair<QString, double>> InnerUniverseDialogState::numberMap(const char *key, double other) const {
    QList<QPair<QString, double>> out;
    if (!_state) return out;
    const auto it = _state->find(key);
    if (it == _state->end() || !it->is_object()) return out;
    for (auto e = it->begin(); e != it->end(); ++e)
        out << qMakePair(QString::fromStdString(e.key()), e.value().is_number() ? e.value().get<double>() : other);
    return out;
}

// Signs are dropped first, so opposite pulls do not cancel: +0.4 and -0.4 give 0.4. A chakra
// without a score adds 0 but still counts in the divisor, so 0.6 and none give 0.3. The empty list
// returns early to avoid a division by zero.
double InnerUniverseDialogState::meanAbsolute(const QList<Chakra> &chakras) {
    if (chakras.isEmpty()) return 0;
    double sum = 0;
    for (const Chakra &c : chakras) sum += std::abs(c.score.value_or(0.0));
    return sum / chakras.size();
}

double InnerUniverseDialogState::iBar() const { return meanAbsolute(_chakras); }
double InnerUniverseDialogState::phi() const { return number("phi", 0); }
double InnerUniverseDialogState::consciousness() const { return number("consciousness", 0); }
// Cut toward zero: a stored 3.9 counts as 3.
qint64 InnerUniverseDialogState::cycleCount() const { return qint64(std::trunc(number("cycleCount", 0))); }
qint64 InnerUniverseDialogState::pTotal() const { return qint64(std::trunc(number("pTotal", 0))); }

// Needs high rigidity and a mu well off its midpoint, on either side. Rigidity 0.8 with mu 0.7 is
// active, being 0.2 away; with mu 0.6 it is not. The starting values make a key that is absent
// from either map inactive.
bool InnerUniverseDialogState::isActiveLoop(const QString &key) const {
    double rigidity = 0, mu = 0.5;
    for (const auto &[k, v] : numberMap("rigidity", 0))
        if (k == key) rigidity = v;
    for (const auto &[k, v] : numberMap("mu", 0.5))
        if (k == key) mu = v;
    return rigidity > 0.7 && std::abs(mu - 0.5) > 0.15;
}

QString InnerUniverseDialogState::subtitle() const {
    if (!_state) return QStringLiteral("Pulled live from your entries");
    return QStringLiteral("Live · cycle ") + QString::number(cycleCount());
}

QString InnerUniverseDialogState::intro() const {
    if (!_state)
        return QStringLiteral("We're still learning your patterns. Your inner universe sharpens with each entry — your Ī, Φ, "
                              "rigidity and consciousness score will appear here once we have enough signal.");
    return QStringLiteral("Your inner experience is a 7-dimensional state vector. Try to keep scores balanced around 0.");
}

QString InnerUniverseDialogState::stateScore(double score) {
    return score >= 0 ? QStringLiteral("+") + twoDecimals(score) : twoDecimals(score);
}

// Walks the fixed table and not the entry's list, so the rows keep their order however the scores
// arrive. A chakra the entry lacks gets no row; one without a score gets a row at 0.
QVariantList InnerUniverseDialogState::stateRows() const {
    QVariantList rows;
    for (const FullChakra &full : kFullChakras) {
        // The later of two chakras with one name is shown.
        const Chakra *found = nullptr;
        for (const Chakra &c : _chakras)
            if (c.name == QLatin1String(full.name)) found = &c;
        if (!found) continue;
        const double score = found->score.value_or(0.0);
        // The sign travels in positive, and the other measures use the size: -1.4 gives a full bar
        // of 1 while its text still reads "-1.40".
        rows << QVariantMap{{QStringLiteral("name"), QString::fromLatin1(full.shown)},
                            {QStringLiteral("dot"), QColor::fromRgba(full.dot)},
                            {QStringLiteral("score"), stateScore(score)},
                            {QStringLiteral("strong"), std::abs(score) >= 0.16},
                            {QStringLiteral("fill"), std::min(std::abs(score), 1.0)},
                            {QStringLiteral("positive"), score >= 0}};
    }
    return rows;
}

// The last return takes what the tests leave, 0.25 up to but not including 0.5.
QString InnerUniverseDialogState::iBarText(double iBar) {
    if (iBar < 0.1)
        return QStringLiteral("You're in a centered place right now — this is what mastery actually feels like in the body. Notice it.");
    if (iBar < 0.25)
        return QStringLiteral("Close to center. A couple of areas are starting to pull, but nothing has grabbed the wheel yet.");
    if (iBar >= 0.5)
        return QStringLiteral("A lot of you is away from center in this entry. This is a high-intensity moment — make space to land "
                              "before the next move.");
    return QStringLiteral("You're being pulled in several directions at once. Worth naming what's running hot and what's running thin.");
}

// An unknown Φ must come in as none: a 0 would read as below the baseline.
QString InnerUniverseDialogState::phiText(std::optional<double> phi) {
    if (!phi) return QStringLiteral("Coherence builds across entries. A few more journals and your Φ will start to take shape.");
    // Compared as the decimals they stand for: 0.45 − 0.30 is 0.15, not a hair above it.
    const double d = std::round((*phi - kPhiBaseline) * 1e9) / 1e9;
    const QString base = twoDecimals(kPhiBaseline);
    // The bounds are strict. Φ 0.45 gives d 0.15 and reads as slightly above, 0.3 gives 0 and
    // reads as near, and 0.2 gives -0.1 and reads as below.
    if (d > 0.15)
        return QStringLiteral("Well above the corpus baseline (") + base +
               QStringLiteral("). Your seven dimensions are moving as a whole — that's integration.");
    if (d > 0)
        return QStringLiteral("Slightly above the corpus baseline (") + base +
               QStringLiteral("). Integration is starting to take shape across your inner system.");
    if (d > -0.1)
        return QStringLiteral("Near the corpus baseline (") + base +
               QStringLiteral("). Your patterns are still finding each other — entirely normal early on.");
    return QStringLiteral("Below the corpus baseline (") + base +
           QStringLiteral("). Your dimensions are mostly disconnected; each honest entry will pull them closer.");
}

// The last return covers 0.4 up to but not including 0.6.
QString InnerUniverseDialogState::cText(std::optional<double> c) {
    if (!c)
        return QStringLiteral("Consciousness score combines coherence growth with freedom from stuck loops — it stabilises after a few "
                              "entries.");
    if (*c < 0.2)
        return QStringLiteral("Early but real. Each loop you release lifts this number — pattern resolution moves C more than "
                              "incremental coherence.");
    if (*c < 0.4)
        return QStringLiteral("Climbing. You're past your baseline; the trajectory is what matters now, not the absolute number.");
    if (*c >= 0.6)
        return QStringLiteral("Approaching mastery. Hold this lightly — the next loop to release is usually the one you don't yet see.");
    return QStringLiteral("Noticeable peace. Both your integration and your freedom from loops are moving in the right direction.");
}

QString InnerUniverseDialogState::mText(double mastery) {
    if (mastery < 0.2) return QStringLiteral("Mastery is centeredness × coherence. Both move together — work on either lifts both.");
    if (mastery >= 0.5) return QStringLiteral("Close to the Avatar state — centered AND integrated. Watch for subtle drift.");
    return QStringLiteral("You're translating awareness into integration. Stay specific in what you write.");
}

// Without a state, Φ, C and M show a dash over an empty bar, because their numbers fall back to 0.
// Ī keeps its value, as it needs the entry's scores alone.
QVariantList InnerUniverseDialogState::metrics() const {
    const bool known = _state.has_value();
    const double i = iBar();
    const QString dash = QStringLiteral("—");
    // The bar is clamped but the printed value is not: 1.2 reads "1.20" over a full bar. Cards
    // without a baseline carry an empty variant.
    auto card = [](const QString &symbol, const QString &label, const QString &value, double bar, bool invert,
                   QVariant baseline, const QString &text, const QString &formula) {
        return QVariantMap{{QStringLiteral("symbol"), symbol},   {QStringLiteral("label"), label},
                           {QStringLiteral("value"), value},     {QStringLiteral("bar"), std::clamp(bar, 0.0, 1.0)},
                           {QStringLiteral("invert"), invert},   {QStringLiteral("baseline"), baseline},
                           {QStringLiteral("text"), text},       {QStringLiteral("formula"), formula}};
    };
    const QString cFormula = QStringLiteral("C = σ(") + QString::number(5) + QStringLiteral("·(Φ − ") + twoDecimals(kPhiBaseline) +
                             QStringLiteral(")) · (1 − P/") + QString::number(5) + QStringLiteral(")");
    return {
        card(QStringLiteral("Ī"), QStringLiteral("CENTERING · this entry"), twoDecimals(i), i, true, {}, iBarText(i),
             QStringLiteral("Ī = mean(|eᵢ|) across 7 dimensions")),
        card(QStringLiteral("Φ"), QStringLiteral("COHERENCE · rolling"), known ? twoDecimals(phi()) : dash, phi(), false, kPhiBaseline,
             phiText(known ? std::optional<double>(phi()) : std::nullopt), QStringLiteral("Φ = (1/21) · Σ |ρᵢⱼ|")),
        card(QStringLiteral("C"), QStringLiteral("CONSCIOUSNESS · cumulative"), known ? twoDecimals(consciousness()) : dash,
             consciousness(), false, {}, cText(known ? std::optional<double>(consciousness()) : std::nullopt), cFormula),
        card(QStringLiteral("M"), QStringLiteral("MASTERY · this entry"), known ? twoDecimals(mastery()) : dash, mastery(), false, {},
             mText(mastery()), QStringLiteral("M = (1 − Ī) · Φ")),
    };
}

bool InnerUniverseDialogState::showRigidity() const { return !numberMap("rigidity", 0).isEmpty(); }

// The count is the state's own pTotal, not the number of rows for which isActiveLoop() holds.
QString InnerUniverseDialogState::rigidityTitleFor(qint64 pTotal) {
    const QString head = QStringLiteral("RIGIDITY (rᵢ)  ·  ");
    if (pTotal < 1) return head + QStringLiteral("no active loops");
    return head + QString::number(pTotal) + QStringLiteral(" active loop") + (pTotal == 1 ? QString() : QStringLiteral("s"));
}

QString InnerUniverseDialogState::rigidityTitle() const { return rigidityTitleFor(pTotal()); }

// Takes the short key or the full name: "solar" and "Solar Plexus Chakra" both give "Power". An
// unlisted key is made readable, so "inner_child" becomes "Inner child".
QString InnerUniverseDialogState::prettifyDimKey(const QString &key) {
    static const QList<std::array<const char *, 3>> names{
        {"root", "Root Chakra", "Survival"},   {"sacral", "Sacral Chakra", "Creative"},  {"solar", "Solar Plexus Chakra", "Power"},
        {"heart", "Heart Chakra", "Heart"},    {"throat", "Throat Chakra", "Voice"},     {"mind", "Third Eye Chakra", "Vision"},
        {"crown", "Crown Chakra", "Purpose"},
    };
    for (const auto &row : names)
        if (key == QLatin1String(row[0]) || key == QLatin1String(row[1])) return QString::fromLatin1(row[2]);
    if (key.isEmpty()) return QStringLiteral("—");
    return key.left(1).toUpper() + key.mid(1).replace(u'_', u' ');
}

// Gives the five largest. Sorting comes before clamping, so 1.4 stays ahead of 1.2 though both
// show as 1.00, and equal values keep the map's order.
QVariantList InnerUniverseDialogState::rigidityRows() const {
    QList<QPair<QString, double>> rows = numberMap("rigidity", 0);
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QVariantList out;
    for (const auto &[key, value] : rows.mid(0, 5)) {
        const double clamped = std::clamp(value, 0.0, 1.0);
        // The loop test comes first and uses the stored value, not the clamped one. Rigidity 0.9
        // with mu 0.5 is no loop and gets the second colour.
        const QRgb fill = isActiveLoop(key) ? 0xFFEF5350 : clamped > 0.4 ? 0xFFFFCA28 : 0xFF81C784;
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("name"), prettifyDimKey(key)},
                           {QStringLiteral("value"), clamped},
                           {QStringLiteral("text"), twoDecimals(clamped)},
                           {QStringLiteral("color"), QColor::fromRgba(fill)}};
    }
    return out;
}

QString InnerUniverseDialogState::researchUrl() const { return EnvConfig::websiteOrigin() + QStringLiteral("/research"); }

} // namespace qh
