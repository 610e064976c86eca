#pragma once
#include <QString>
#include <initializer_list>
#include <optional>
#include "platform/json.h"

namespace qh {

// How the creator reads the process document of an AI image (generation_processes/{id}),
// written by the server's post-image workflow.
class PostImageProcess {
public:
    PostImageProcess() = delete;

    static constexpr const char *TimedOut = "Image generation timed out after 2 minutes";
    static constexpr const char *Failed = "Image generation failed";

    // The first of the keys whose value is a text with words, trimmed.
    static std::optional<QString> readString(const Json &map, std::initializer_list<const char *> keys);
    // Lower-cased; empty when the document names none.
    static QString normalizeStatus(const Json &data);
    static std::optional<QString> extractImageUrl(const Json &data);
    static QString extractError(const Json &data);
    static std::optional<QString> extractExecutionId(const Json &data);
    static bool isFinishedStatus(const QString &status);
    static bool isFailedStatus(const QString &status);

    // What one snapshot says for the awaited execution.
    struct Reading {
        enum class Kind { running, finished, failed } kind = Kind::running;
        QString text;  // the address, or the failure text
    };
    static Reading read(const Json &data, const QString &executionId);
};

} // namespace qh
