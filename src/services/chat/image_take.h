#pragma once
#include <QString>
#include <optional>

namespace qh {

// A picture the frame generator made: its address (always http…) and the model it used.
struct ImageTake {
    QString url;
    std::optional<QString> modelId;

    bool operator==(const ImageTake &) const = default;
};

} // namespace qh
