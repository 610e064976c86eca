/*
 * Turns the website's model list into typed models grouped by category, and formats their prices
 * for display. fetch downloads the response and hands it to parse, which builds each entry through
 * StudioModel::fromJson and files it under its category. Afterwards find looks a model up, and the
 * static text functions work on a single model without touching the catalogue. Malformed fields
 * fall back to empty, zero or unset values instead of rejecting the whole response.
 */
#include "services/studio/studio_model_catalog.h"
#include <QDebug>
#include <QLocale>
#include <cmath>
#include "base/api/api_request.h"
#include "base/config/env_config.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString catalogText(const Json &map, std::string_view key) {
    const Json *v = json::present(map, key);
    return v ? json::text(v) : QString();
}

// Accepts JSON numbers only: a number written as a string gives no value, just like a missing
// member.
std::optional<double> catalogNumber(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// A key whose value is not a number stays in the map with 0, so contains() still finds it and the
// price functions treat it as a price of 0.
QMap<QString, double> numberMap(const Json *v) {
    QMap<QString, double> out;
    if (!v || !v->is_object()) return out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        out.insert(QString::fromStdString(it.key()), catalogNumber(&it.value()).value_or(0));
    }
    return out;
}

} // namespace

// Reads each member on its own, so one missing or mistyped member leaves its own default and the
// rest of the entry is still used.
StudioModel StudioModel::fromJson(const Json &entry) {
    StudioModel m;
    m.id = catalogText(entry, "id");
    m.label = catalogText(entry, "label");
    m.category = catalogText(entry, "category");
    m.description = catalogText(entry, "description");
    m.priceLabel = catalogText(entry, "priceLabel");
    if (const Json *list = json::member(entry, "resolutions"); list && list->is_array()) {
        for (const Json &r : *list) m.resolutions << json::text(&r);
    }
    if (const Json *list = json::member(entry, "durations"); list && list->is_array()) {
        for (const Json &d : *list) {
            // Entries that are not numbers are dropped here, whereas a resolution is turned into
            // text whatever its type.
            if (d.is_number()) m.durations << d.get<double>();
        }
    }
    const Json *pricingValue = json::member(entry, "pricing");
    // Anything but an object is replaced by an empty one, so the pricing lookups below simply find
    // nothing and need no check of their own.
    const Json pricing = pricingValue && pricingValue->is_object() ? *pricingValue : Json::object();
    m.perSecondByResolution = numberMap(json::member(pricing, "perSecondByResolution"));
    m.resolutionPricing = numberMap(json::member(pricing, "resolutionPricing"));
    if (const Json *tiers = json::member(pricing, "tiers"); tiers && tiers->is_array()) {
        for (const Json &t : *tiers) {
            if (!t.is_object()) continue;
            // A tier keeps its place even when a number is missing, with 0 standing in for that
            // number. The order of the response is kept, and videoCostHint prints the tiers in it.
            m.tiers.append({catalogNumber(json::member(t, "durationSec")).value_or(0),
                            catalogNumber(json::member(t, "credits")).value_or(0)});
        }
    }
    // These two stay optional rather than falling back to 0, because videoCostHint must tell an
    // absent price from a price of zero.
    m.flat = catalogNumber(json::member(pricing, "flat"));
    m.perSecond = catalogNumber(json::member(pricing, "perSecond"));
    m.pricePerSec = numberMap(json::member(entry, "pricePerSec"));
    m.pricePerSecWithVideoRef = numberMap(json::member(entry, "pricePerSecWithVideoRef"));
    if (const Json *local = json::member(entry, "local"); local && local->is_object()) {
        const QString node = catalogText(*local, "nodeName");
        // The node name decides whether the model counts as local at all: without one, ready and
        // missing are ignored and local stays unset.
        if (!node.isEmpty()) {
            LocalModelInfo info;
            info.nodeName = node;
            info.ready = json::isTrue(*local, "ready");
            const QString missing = catalogText(*local, "missing");
            if (!missing.isEmpty()) info.missing = missing;
            m.local = std::move(info);
        }
    }
    return m;
}

const QList<std::pair<QString, QString>> &StudioModelCatalog::categories() {
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("agent"), QStringLiteral("AI model")},
        {QStringLiteral("image"), QStringLiteral("Image")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("tts"), QStringLiteral("Voiceover (TTS)")},
        {QStringLiteral("stt"), QStringLiteral("Captions (STT)")},
        {QStringLiteral("music"), QStringLiteral("Music")},
        {QStringLiteral("sfx"), QStringLiteral("Sound effects")},
    };
    return list;
}

StudioModelCatalog StudioModelCatalog::parse(const Json &response) {
    StudioModelCatalog c;
    // Every known category gets an empty list first. The loop below only appends to existing keys,
    // so this step also decides which categories are accepted.
    for (const auto &[key, name] : categories()) c.byCategory.insert(key, {});
    // Models and defaults both pass through this mapping, so what the response files under planner
    // ends up under agent in both maps.
    const auto categoryKey = [](QString key) { return key == QLatin1String("planner") ? QStringLiteral("agent") : key; };
    if (const Json *models = json::member(response, "models"); models && models->is_array()) {
        for (const Json &entry : *models) {
            if (!entry.is_object()) continue;
            StudioModel m = StudioModel::fromJson(entry);
            // The key is taken before m is moved into the list. A model of an unknown category
            // finds no list and is dropped.
            const QString key = categoryKey(m.category);
            auto it = c.byCategory.find(key);
            if (it != c.byCategory.end()) it->append(std::move(m));
        }
    }
    if (const Json *defaults = json::member(response, "defaults"); defaults && defaults->is_object()) {
        for (auto it = defaults->begin(); it != defaults->end(); ++it) {
            // Defaults are not checked against the known categories or the parsed models, so a
            // default id may have no match in find. If planner and agent are both present, the one
            // visited later replaces the other.
            c.defaults.insert(categoryKey(QString::fromStdString(it.key())), json::text(&it.value()));
        }
    }
    return c;
}

// Any status but 200 and any standard exception, including one thrown while decoding or parsing,
// ends as an empty optional. Only the exception is logged.
QCoro::Task<std::optional<StudioModelCatalog>> StudioModelCatalog::fetch() {
    try {
        const QUrl url = ApiRequest::url(EnvConfig::websiteOrigin(), QStringLiteral("/api/studio/models"));
        auto request = ApiRequest::send("GET", url, std::nullopt, std::chrono::seconds(15));
        const ApiRequest::Response response = co_await request;
        if (response.status != 200) co_return std::nullopt;
        co_return parse(ApiRequest::decodeObject(response.body));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[models] catalogue not loaded:" << e.what();
    }
    co_return std::nullopt;
}

// Returns a copy of the first model with that id. An unknown category yields an empty list, and so
// no model.
std::optional<StudioModel> StudioModelCatalog::find(const QString &category, const QString &id) const {
    for (const StudioModel &m : byCategory.value(category)) {
        if (m.id == id) return m;
    }
    return std::nullopt;
}

QString StudioModelCatalog::n(double value) {
    // Whole numbers print without a fraction or exponent, and others in their shortest exact form:
    // 12.0 gives 12 and 0.35 gives 0.35. The finite and size checks come before the cast, since
    // converting a value outside the range of qint64 is undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15) return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// For a local model that is not ready, the reason replaces the price. A model with resolutions
// shows its label alone, as its price depends on the resolution and comes from
// resolutionPriceLabel.
QString StudioModelCatalog::optionText(const StudioModel &model) {
    if (model.local && !model.local->ready) {
        return model.label + (model.local->missing ? QStringLiteral(" — ") + *model.local->missing : QStringLiteral(" — needs setup"));
    }
    if (model.resolutions.isEmpty()) return model.label + QStringLiteral(" — ") + model.priceLabel;
    return model.label;
}

// A per-second price wins over a per-clip one when both list the resolution, and the text is empty
// when neither does.
QString StudioModelCatalog::resolutionPriceLabel(const StudioModel &model, const QString &resolution) {
    if (model.perSecondByResolution.contains(resolution)) return n(model.perSecondByResolution.value(resolution)) + QStringLiteral(" cr/s");
    if (model.resolutionPricing.contains(resolution)) return n(model.resolutionPricing.value(resolution)) + QStringLiteral(" cr");
    return QString();
}

QString StudioModelCatalog::videoCostHint(const std::optional<StudioModel> &model, QString resolution) {
    if (!model) return QString();
    const StudioModel &m = *model;
    // An empty choice means the first listed resolution. It can remain empty when the model lists
    // none, and then the lookups below fall through to the general rate.
    if (resolution.isEmpty()) resolution = m.resolutions.value(0);
    // Uses the last listed duration, not the largest, capped at 10 and cut to whole seconds: 5 and
    // 8 give 8, 5 and 15 give 10, and an empty list gives 10.
    const qint64 seconds = qint64(std::trunc(m.durations.isEmpty() ? 10.0 : std::min(m.durations.last(), 10.0)));
    std::optional<double> rate;
    // The most specific rate wins: the entry's own price per second for the resolution, then the
    // one under pricing, then the rate without a resolution.
    if (m.pricePerSec.contains(resolution)) rate = m.pricePerSec.value(resolution);
    else if (m.perSecondByResolution.contains(resolution)) rate = m.perSecondByResolution.value(resolution);
    else rate = m.perSecond;
    if (!rate) {
        // Without a rate, the tiers come first, then the flat price, then the website's own label.
        // Tiers of 5 s for 40 and 10 s for 75 read 5s · 40 cr  ·  10s · 75 cr.
        if (!m.tiers.isEmpty()) {
            QStringList parts;
            for (const StudioModelTier &t : m.tiers) parts << n(t.durationSec) + QStringLiteral("s · ") + n(t.credits) + QStringLiteral(" cr");
            return parts.join(QStringLiteral("  ·  "));
        }
        if (m.flat) return n(*m.flat) + QStringLiteral(" cr / clip");
        return m.priceLabel;
    }
    QString hint;
    if (!resolution.isEmpty()) hint = resolution + QStringLiteral(" · ");
    // At 720p, a rate of 12.5 and 8 seconds, this gives 720p · 12.5 cr/s ≈ 100 cr / 8s. Only the
    // total is rounded, not the rate.
    hint += n(*rate) + QStringLiteral(" cr/s ≈ ") + QString::number(qint64(std::round(*rate * double(seconds))))
            + QStringLiteral(" cr / ") + QString::number(seconds) + QStringLiteral("s");
    // The video reference rate is mentioned only when it is lower than the rate shown.
    if (m.pricePerSecWithVideoRef.contains(resolution) && m.pricePerSecWithVideoRef.value(resolution) < *rate) {
        hint += QStringLiteral(" · ") + n(m.pricePerSecWithVideoRef.value(resolution)) + QStringLiteral(" cr/s with video ref");
    }
    return hint;
}

} // namespace qh
