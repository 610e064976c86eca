#include <gtest/gtest.h>

#include "platform/cloud/db/field_times.h"

namespace qh::test {
namespace {

using platform::Timestamp;
using platform::cloud::FieldPath;
using platform::cloud::detail::FieldTimes;

Timestamp t(int s) { return Timestamp::fromMicros(std::int64_t(s) * 1'000'000); }

std::vector<FieldPath> paths(std::initializer_list<const char *> dotted) {
    std::vector<FieldPath> out;
    for (const char *d : dotted) out.emplace_back(d);
    return out;
}

struct Step {
    std::vector<FieldPath> changed, kept;
    int at;
};

struct RecordCase {
    const char *name;
    std::vector<Step> before;  // recorded first
    Step step;
    std::vector<std::pair<const char *, int>> present;
    std::vector<const char *> absent;
};

// A write of a few fields and one of many take different ways to the same times: each case runs
// as it is and again with unrelated fields written beside it.
TEST(FieldTimes, RecordKeepsTheSameTimesForFewFieldsAndForMany) {
    const std::vector<RecordCase> cases = {
        {"new fields", {}, {paths({"a", "b"}), {}, 5}, {{"a", 5}, {"b", 5}}, {}},
        {"a field written whole ends its inner times", {{paths({"a.x", "a.y"}), {}, 1}}, {paths({"a"}), {}, 2}, {{"a", 2}}, {"a.x", "a.y"}},
        {"an inner field kept from a later change stays", {{paths({"a.x"}), {}, 9}}, {paths({"a"}), paths({"a.x"}), 2},
         {{"a.x", 9}, {"a", 2}}, {}},
        {"a later change's time stands", {{paths({"a"}), {}, 9}}, {paths({"a"}), {}, 2}, {{"a", 9}}, {}},
        {"the write's later path ends its earlier one", {}, {paths({"a.x", "a"}), {}, 3}, {{"a", 3}}, {"a.x"}},
        {"nothing under a kept field", {{paths({"k"}), {}, 9}}, {paths({"k.z", "m"}), paths({"k"}), 4}, {{"k", 9}, {"m", 4}}, {"k.z"}},
        {"a sibling keeps its time", {{paths({"a.x", "a.y"}), {}, 1}}, {paths({"a.x"}), {}, 6}, {{"a.x", 6}, {"a.y", 1}}, {}},
        {"the document id apart from fields", {{paths({"__name__"}), {}, 1}}, {paths({"name"}), {}, 2}, {{"__name__", 1}, {"name", 2}}, {}},
    };
    std::vector<FieldPath> padding;
    for (int i = 0; i <= int(FieldTimes::kComparedDirectly); ++i) padding.push_back(FieldPath::fromSegments({QStringLiteral("pad%1").arg(i)}));
    for (const RecordCase &c : cases)
        for (const bool many : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (many ? " (many fields)" : " (few fields)"));
            FieldTimes times;
            for (const Step &s : c.before) times.record(s.changed, s.kept, t(s.at));
            std::vector<FieldPath> changed = c.step.changed;
            if (many) changed.insert(changed.end(), padding.begin(), padding.end());
            ASSERT_EQ(changed.size() > FieldTimes::kComparedDirectly, many);
            times.record(changed, c.step.kept, t(c.step.at));
            for (const auto &[path, at] : c.present) {
                const auto got = times.timeOf(FieldPath(path));
                ASSERT_TRUE(got.has_value()) << path;
                EXPECT_EQ(got->micros(), t(at).micros()) << path;
            }
            for (const char *path : c.absent) EXPECT_FALSE(times.timeOf(FieldPath(path)).has_value()) << path;
            // Nothing else was recorded.
            std::size_t expected = c.present.size() + (many ? padding.size() : 0);
            std::size_t held = 0;
            for (const auto &f : {"a", "b", "a.x", "a.y", "k", "k.z", "m", "name", "__name__"}) held += times.timeOf(FieldPath(f)).has_value();
            for (const FieldPath &p : padding) held += times.timeOf(p).has_value();
            EXPECT_EQ(held, expected);
        }
}

} // namespace
} // namespace qh::test
