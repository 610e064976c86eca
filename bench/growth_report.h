#pragma once
// Console output plus, at the end, how each benchmark's time grows with its data: every
// benchmark that runs at 1x, 10x and 100x of a base size (its first argument) gets one line
// with the two factors. Paged work should stay near 1x per 10x of data.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace qh::bench {

class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            // The first argument is the size; any others name a variant of the same benchmark.
            const std::string &args = r.run_name.args;
            if (args.empty()) continue;
            const size_t cut = args.find('/');
            const long long size = std::stoll(args.substr(0, cut));
            const std::string name = r.run_name.function_name + (cut == std::string::npos ? "" : args.substr(cut));
            _times[name][size] = {r.GetAdjustedRealTime(), benchmark::GetTimeUnitString(r.time_unit)};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %10s %10s %10s   %s\n", "growth (real time per iteration)", "1x", "10x", "100x", "per 10x");
        for (const auto &[name, bySize] : _times) {
            if (bySize.size() < 2) continue;
            std::string line, factors;
            const Time *previous = nullptr;
            for (const auto &[size, t] : bySize) {
                char cell[64];
                std::snprintf(cell, sizeof cell, " %8.3f%s", t.value, t.unit);
                line += cell;
                if (previous && previous->value > 0) {
                    std::snprintf(cell, sizeof cell, "%s%.2fx", factors.empty() ? "" : ", ", t.value / previous->value);
                    factors += cell;
                }
                previous = &t;
            }
            std::printf("%-44s%s   %s\n", name.c_str(), line.c_str(), factors.c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Time {
        double value = 0;
        const char *unit = "";
    };
    std::map<std::string, std::map<long long, Time>> _times;
};

} // namespace qh::bench
