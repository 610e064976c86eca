#include "server/journal/soul_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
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

// The sums run in reading order, as written: a change of order would change the last bits.
double mean(const std::vector<double> &xs) {
    double s = 0;
    for (double x : xs) s += x;
    return xs.empty() ? 0 : s / double(xs.size());
}

double variance(const std::vector<double> &xs, double m) {
    double s = 0;
    for (double x : xs) s += (x - m) * (x - m);
    return xs.empty() ? 0 : s / double(xs.size());
}

// Pearson's ρ of two lists read by the same entries; 0 when too few or one is flat.
double correlation(const std::vector<double> &xs, const std::vector<double> &ys, double mx, double my) {
    if (xs.size() < size_t(SoulState::LeastSamples)) return 0;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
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

    // Each dimension's scores in reading order, and which dimensions each reading holds: a pair
    // read by exactly the entries of both its dimensions takes their lists and means as they are.
    std::array<std::vector<double>, kDims> scores;
    std::vector<std::uint8_t> held(readings.size(), 0);
    for (size_t i = 0; i < readings.size(); ++i)
        for (int d = 0; d < kDims; ++d)
            if (const auto &x = readings[i][size_t(d)]) {
                scores[size_t(d)].push_back(*x);
                held[i] |= std::uint8_t(1u << d);
            }
    std::array<double, kDims> means{};

    Json ema = Json::object(), samples = Json::object(), mu = Json::object(), rigidity = Json::object();
    int loops = 0;
    for (int d = 0; d < kDims; ++d) {
        const std::vector<double> &xs = scores[size_t(d)];
        const std::string key = dimensionKeys()[d];
        samples[key] = qint64(xs.size());
        if (xs.empty()) continue;
        double level = xs.front();
        for (size_t i = 1; i < xs.size(); ++i) level = Alpha * xs[i] + (1 - Alpha) * level;
        ema[key] = level;
        means[size_t(d)] = mean(xs);
        const double m = (means[size_t(d)] + 1) / 2;
        mu[key] = m;
        if (xs.size() < size_t(LeastSamples)) continue;
        const double r = 1 - std::min(1.0, variance(xs, means[size_t(d)]) / MaxVariance);
        rigidity[key] = r;
        if (r > 0.7 && std::abs(m - 0.5) > 0.15) ++loops;
    }
    double sum = 0;
    std::vector<double> xs, ys;
    for (int a = 0; a < kDims; ++a)
        for (int b = a + 1; b < kDims; ++b) {
            const std::vector<double> &as = scores[size_t(a)], &bs = scores[size_t(b)];
            // Fewer samples give ρ = 0, which adds nothing to a sum of magnitudes.
            if (as.size() < size_t(LeastSamples) || bs.size() < size_t(LeastSamples)) continue;
            const std::uint8_t both = std::uint8_t((1u << a) | (1u << b));
            size_t n = 0;
            for (std::uint8_t h : held) n += (h & both) == both;
            if (n == as.size() && n == bs.size()) {
                sum += std::abs(correlation(as, bs, means[size_t(a)], means[size_t(b)]));
                continue;
            }
            xs.clear();
            ys.clear();
            for (size_t i = 0; i < readings.size(); ++i)
                if ((held[i] & both) == both) {
                    xs.push_back(*readings[i][size_t(a)]);
                    ys.push_back(*readings[i][size_t(b)]);
                }
            sum += std::abs(correlation(xs, ys, mean(xs), mean(ys)));
        }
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
