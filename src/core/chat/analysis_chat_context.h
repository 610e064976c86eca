#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The journal analysis a chat is opened about; handed unchanged to the chat's question maker.
struct AnalysisChatContext {
    QString entryText;
    QString analysis;
    QString title;
    std::optional<QStringList> emotions;
    std::optional<Json> tags;
    // Maps with "name", "score" and "explanation"; none when the entry has no dimensions.
    std::optional<Json> chakras;

    // The form it travels in to the chat sheet; missing values stay null.
    Json toJson() const;
    static AnalysisChatContext fromJson(const Json &map);
};

} // namespace qh
