#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include "platform/json.h"

namespace qh {

// A stored teleprompter value of the wrong kind; the whole store read fails on it.
class TeleprompterParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The prompter's rectangle as fractions of the frame.
struct PrompterBox {
    double l = 0.04;
    double t = 0.0;
    double w = 0.92;
    double h = 0.56;
    // Width 0.35–1, height 0.12–0.92, then the edges kept inside the frame.
    PrompterBox clamped() const;
    static PrompterBox fromJson(const Json &value);
    Json toJson() const;
    bool operator==(const PrompterBox &) const = default;
};

struct PrompterSettings {
    double wpm = 130;
    double fontSize = 30;
    bool mirrored = false;
    bool voiceFollow = true;
    double opacity = 0.55;
    PrompterBox box;
    // Throws TeleprompterParseError when "box" is neither an object nor null.
    static PrompterSettings fromJson(const Json &value);
    Json toJson() const;
};

// One filmed take; unchangeable, changed by copy.
struct TeleprompterTake {
    QString id;
    QString scriptId;
    QString storedPath; // as stored: an absolute path or a bare file name
    QDateTime createdAt;
    qint64 durationMs = 0;
    qint64 sizeBytes = 0;
    bool hasAudio = true;
    bool favourite = false;
    bool sentToShot = false;

    // None for a take without "id" or "filePath"; throws TeleprompterParseError for a
    // "durationMs" or "sizeBytes" that is neither a number nor null.
    static std::optional<TeleprompterTake> fromJson(const Json &value, const QDateTime &readAt);
    Json toJson() const;
    TeleprompterTake copyWith(std::optional<bool> favourite, std::optional<bool> sentToShot = std::nullopt) const;
};

struct TeleprompterScript {
    QString id;
    QString title = QStringLiteral("Untitled script");
    QString text;
    QDateTime createdAt;
    QDateTime updatedAt;
    PrompterSettings settings;
    QList<TeleprompterTake> takes; // newest first
    std::optional<QString> boardId;
    std::optional<QString> shotId;
    std::optional<QString> syncedLines;

    // None for a script without an id; throws TeleprompterParseError for a wrongly kinded
    // "settings", "box", "takes" or take number.
    static std::optional<TeleprompterScript> fromJson(const Json &value, const QDateTime &readAt);
    Json toJson() const;
};

} // namespace qh
