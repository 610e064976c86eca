#include "server/journal/soul_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include "platform/json_fields.h"
#include "server/journal/journal_analysis.h"

namespace qh::server {

namespace {

constexpr int kDims = 7;
using Reading = SoulState::Reading;

int dimensionIndex(const QString &name) {
    const QStringList &names = JournalAnalysis::chakraNames();
    const qsizetype i = names.indexOf(name.trimmed());
    if (i >= 0) return int(i);
    for (int d = 0; d < kDims; ++d)
        if (name.trimmed().compare(QString::fromLatin1(SoulState::dimensionKeys()[d]), Qt::CaseInsensitive) == 0) return d;
    return -1;
}

double mean(const QList<double> &xs) {
    double s = 0;
    for (double x : xs) s += x;
    return xs.isEmpty() ? 0 : s / double(xs.size());
}

double variance(const QList<double> &xs) {
    const double m = mean(xs);
    double s = 0;
    for (double x : xs) s += (x - m) * (x - m);
    return xs.isEmpty() ? 0 : s / double(xs.size());
}

// Pearson's ρ over the entries that read both dimensions; 0 when too few or one is flat.
double correlation(const std::vector<Reading> &readings, int a, int b) {
    QList<double> xs, ys;
    for (const Reading &r : readings)
        if (r[size_t(a)] && r[size_t(b)]) {
            xs << *r[size_t(a)];
            ys << *r[size_t(b)];
        }
    if (xs.size() < SoulState::LeastSamples) return 0;
    const double mx = mean(xs), my = mean(ys);
    double sxy = 0, sxx = 0, syy = 0;
    for (qsizetype i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
        syy += (ys[i] - my) * (ys[i] - my);
    }
    if (sxx <= 1e-12 || syy <= 1e-12) return 0;
    return sxy / std::sqrt(sxx * syy);
}

} // namespace

const QList<const char *> &SoulState::dimensionKeys() {
    static const QList<const char *> keys{"crown", "mind", "throat", "heart", "solar", "sacral", "root"};
    return keys;
}

std::optional<Reading> SoulState::readingOf(const Json &entry) {
    if (!entry.is_object() || json::isTrue(entry, "isError")) return std::nullopt;
    const Json *chakras = json::member(entry, "chakras");
    if (!chakras || !chakras->is_array()) return std::nullopt;
    Reading r;
    bool any = false;
    for (const Json &c : *chakras) {
        if (!c.is_object()) continue;
        const Json *score = json::member(c, "score");
        const int d = dimensionIndex(json::string(c, "name"));
        if (d < 0 || !score || !score->is_number()) continue;
        const double v = score->get<double>();
        if (!std::isfinite(v)) continue;
        r[size_t(d)] = std::clamp(v, -1.0, 1.0);
        any = true;
    }
    return any ? std::optional<Reading>(r) : std::nullopt;
}

std::optional<Json> SoulState::compute(const QList<Json> &entries) {
    std::vector<Reading> readings;
    for (const Json &e : entries)
        if (auto r = readingOf(e)) readings.push_back(*r);
    return ofReadings(readings);
}

std::optional<Json> SoulState::ofReadings(const std::vector<Reading> &readings) {
    if (readings.empty()) return std::nullopt;

    Json ema = Json::object(), samples = Json::object(), mu = Json::object(), rigidity = Json::object();
    int loops = 0;
    for (int d = 0; d < kDims; ++d) {
        QList<double> xs;
        std::optional<double> level;
        for (const Reading &r : readings) {
            if (!r[size_t(d)]) continue;
            const double x = *r[size_t(d)];
            xs << x;
            level = level ? Alpha * x + (1 - Alpha) * *level : x;
        }
        const std::string key = dimensionKeys()[d];
        samples[key] = qint64(xs.size());
        if (!level) continue;
        ema[key] = *level;
        const double m = (mean(xs) + 1) / 2;
        mu[key] = m;
        if (xs.size() < LeastSamples) continue;
        const double r = 1 - std::min(1.0, variance(xs) / MaxVariance);
        rigidity[key] = r;
        if (r > 0.7 && std::abs(m - 0.5) > 0.15) ++loops;
    }
    double sum = 0;
    for (int a = 0; a < kDims; ++a)
        for (int b = a + 1; b < kDims; ++b) sum += std::abs(correlation(readings, a, b));
    const double phi = sum / 21.0;
    const double sigmoid = 1 / (1 + std::exp(-5 * (phi - 0.3)));
    const double consciousness = sigmoid * std::max(0.0, 1 - double(loops) / 5.0);

    Json out = Json::object();
    out["cycleCount"] = qint64(readings.size());
    out["phi"] = phi;
    out["consciousness"] = consciousness;
    out["pTotal"] = loops;
    out["rigidity"] = std::move(rigidity);
    out["mu"] = std::move(mu);
    out["emaBipolar"] = std::move(ema);
    out["sampleCount"] = std::move(samples);
    return out;
}

} // namespace qh::server
