/*
 * Reduces a list of chakra scores to the numbers of one state, as pure arithmetic with nothing
 * kept between calls. readingOf picks the scores out of an entry, compute gathers the readings,
 * and ofReadings does the calculation in passes: counts and means first, then spreads and
 * products, then the results. Callers that already hold readings can enter at ofReadings. The
 * input order matters, both for the exponential average and for the last bits of the sums.
 */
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

// Tied to the size of Reading, to the length of dimensionKeys() and to the 21 pairs in Φ. The bit
// masks below also need it to be at most 8.
constexpr int kDims = 7;
using Reading = SoulState::Reading;

// Tries the chart names with exact case first, then the short keys in any case: " HEART " gives 3.
// An unknown name gives -1. Both lists must be in the same order, since either one can supply the
// index.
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

// Pearson's ρ of two lists read by the same entries; 0 when too few or one is flat.
double correlation(const std::vector<double> &xs, const std::vector<double> &ys, double mx, double my) {
    if (xs.size() < size_t(SoulState::LeastSamples)) return 0;
    double sxy = 0, sxx = 0, syy = 0;
    // ys must be as long as xs; only the length of xs is looked at.
    for (size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
        syy += (ys[i] - my) * (ys[i] - my);
    }
    // A list with next to no spread would make the division below meaningless or divide by zero.
    if (sxx <= 1e-12 || syy <= 1e-12) return 0;
    return sxy / std::sqrt(sxx * syy);
}

} // namespace

// The position in this list is the dimension's index throughout: crown is 0, root is 6.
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
        // NaN would pass through clamp unchanged and spoil each sum it enters.
        if (!std::isfinite(v)) continue;
        // A score of 1.4 is kept as 1. When a name occurs twice in an entry, the later score
        // replaces the earlier.
        r[size_t(d)] = std::clamp(v, -1.0, 1.0);
        any = true;
    }
    // An entry without one usable score is no reading at all, so it does not count towards
    // cycleCount either.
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
    const auto dim = [](int d) { return size_t(d); };

    // One pass in reading order: each dimension's count, usual level and sum, and which
    // dimensions each reading holds. The dimensions' chains run side by side, each in order.
    std::array<size_t, kDims> count{};
    std::array<double, kDims> level{}, total{}, means{};
    std::vector<std::uint8_t> held(readings.size(), 0);
    for (size_t i = 0; i < readings.size(); ++i)
        for (int d = 0; d < kDims; ++d)
            if (const auto &x = readings[i][dim(d)]) {
                // The first score is taken as it is, so the average does not start from an
                // invented 0. Scores 0.5 and then 1.0 give 0.3 · 1.0 + 0.7 · 0.5 = 0.65.
                level[dim(d)] = count[dim(d)] ? Alpha * *x + (1 - Alpha) * level[dim(d)] : *x;
                total[dim(d)] += *x;
                ++count[dim(d)];
                held[i] |= std::uint8_t(1u << d);
            }
    for (int d = 0; d < kDims; ++d)
        if (count[dim(d)]) means[dim(d)] = total[dim(d)] / double(count[dim(d)]);

    // The pairs read by exactly the entries of both their dimensions (the usual case): their
    // spreads are the dimensions' own, so one more pass gives those and the pairs' products.
    struct Pair {
        int a, b;
        double sxy = 0;
    };
    // Both lists are filled in the order of (a, b). The merge further down relies on that.
    std::vector<Pair> sharing, apart;
    for (int a = 0; a < kDims; ++a)
        for (int b = a + 1; b < kDims; ++b) {
            // Fewer samples give ρ = 0, which adds nothing to a sum of magnitudes.
            if (count[dim(a)] < size_t(LeastSamples) || count[dim(b)] < size_t(LeastSamples)) continue;
            const std::uint8_t both = std::uint8_t((1u << a) | (1u << b));
            size_t n = 0;
            // n counts the entries that hold both dimensions. With 5 scores each and n = 5, the
            // same entries carry both and the pair goes to sharing. With 5 and 4 it goes to apart,
            // because its means must come from the shared entries alone.
            for (std::uint8_t h : held) n += (h & both) == both;
            (n == count[dim(a)] && n == count[dim(b)] ? sharing : apart).push_back({a, b});
        }
    // Sums of squared deviations, not yet divided by the count.
    std::array<double, kDims> spread{};
    for (const Reading &r : readings) {
        for (int d = 0; d < kDims; ++d)
            if (r[dim(d)] && count[dim(d)] >= size_t(LeastSamples))
                spread[dim(d)] += (*r[dim(d)] - means[dim(d)]) * (*r[dim(d)] - means[dim(d)]);
        for (Pair &p : sharing)
            if (r[dim(p.a)] && r[dim(p.b)]) p.sxy += (*r[dim(p.a)] - means[dim(p.a)]) * (*r[dim(p.b)] - means[dim(p.b)]);
    }

    Json ema = Json::object(), samples = Json::object(), mu = Json::object(), rigidity = Json::object();
    int loops = 0;
    for (int d = 0; d < kDims; ++d) {
        const std::string key = dimensionKeys()[d];
        samples[key] = qint64(count[dim(d)]);
        // A dimension without scores shows a sample count of 0 and has no key in the other maps.
        if (!count[dim(d)]) continue;
        ema[key] = level[dim(d)];
        // Moves the mean from -1..1 to 0..1: 0.4 becomes 0.7.
        const double m = (means[dim(d)] + 1) / 2;
        mu[key] = m;
        if (count[dim(d)] < size_t(LeastSamples)) continue;
        // Scores 0.4, 0.6 and 0.8 have a spread of 0.08 and a variance of about 0.027. Divided by
        // 0.25 that is about 0.107, so r is about 0.89. With m = 0.8 this dimension counts as a
        // loop.
        const double r = 1 - std::min(1.0, spread[dim(d)] / double(count[dim(d)]) / MaxVariance);
        rigidity[key] = r;
        if (r > 0.7 && std::abs(m - 0.5) > 0.15) ++loops;
    }
    // ρ of each pair, added in the pairs' order.
    double sum = 0;
    std::vector<double> xs, ys;
    auto shared = sharing.begin();
    auto other = apart.begin();
    for (int a = 0; a < kDims; ++a)
        for (int b = a + 1; b < kDims; ++b) {
            // Each pair is at the head of one list, or in neither when it had too few samples.
            // Walking both lists together keeps the additions in one fixed order, whichever list a
            // pair is in.
            if (shared != sharing.end() && shared->a == a && shared->b == b) {
                const double sxx = spread[dim(a)], syy = spread[dim(b)];
                sum += std::abs(sxx <= 1e-12 || syy <= 1e-12 ? 0.0 : shared->sxy / std::sqrt(sxx * syy));
                ++shared;
            } else if (other != apart.end() && other->a == a && other->b == b) {
                const std::uint8_t both = std::uint8_t((1u << a) | (1u << b));
                xs.clear();
                ys.clear();
                for (size_t i = 0; i < readings.size(); ++i)
                    if ((held[i] & both) == both) {
                        xs.push_back(*readings[i][dim(a)]);
                        ys.push_back(*readings[i][dim(b)]);
                    }
                // Enough samples in each dimension do not mean enough shared ones; correlation
                // gives 0 when fewer than LeastSamples entries hold both.
                sum += std::abs(correlation(xs, ys, mean(xs), mean(ys)));
                ++other;
            }
        }
    // Divides by all 7 · 6 / 2 pairs, including those skipped for lack of samples, so sparse data
    // lowers Φ.
    const double phi = sum / 21.0;
    const double sigmoid = 1 / (1 + std::exp(-5 * (phi - 0.3)));
    // Up to seven loops are possible, and from five on the factor is held at 0. With Φ = 0.3 the
    // sigmoid is 0.5, and two loops make it 0.5 · 0.6 = 0.3.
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
