#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// What a plan item claims to have produced: a file, a folder or a job.
struct TaskRef {
    QString kind;   // "file", "dir" or "job"
    QString value;  // absolute path or job id, never empty

    bool isJob() const { return kind == QLatin1String("job"); }
    // A job always; a file that exists; a folder that exists and holds an entry. Looks at
    // the disk each time; any error counts as not satisfied.
    bool satisfied() const;

    // Only a map with a known kind and a value (value, path or jobId) gives a ref.
    static std::optional<TaskRef> parse(const Json &value);
    // {kind: "job", jobId} for a job, {kind, value} otherwise.
    Json toJson() const;

    bool operator==(const TaskRef &) const = default;
};

} // namespace qh
