/*
 * Reads and writes teleprompter scripts as JSON, each with its settings, text box and list of
 * takes. A script's reader calls those of its settings and takes, and the settings' reader calls
 * that of the box, so a throw further down ends the whole script. Unusable display values fall
 * back to defaults or are clamped, containers of the wrong kind throw TeleprompterParseError, and
 * entries without an id come back as nullopt. The caller's readAt replaces each time that is
 * missing or unreadable, so these agree within one read.
 */
#include "services/recordings/model/teleprompter_script.h"

#include <algorithm>
#include <cmath>

namespace qh {

namespace {

// The text form of whatever is stored; empty for missing or null.
QString textOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // Whole numbers must be caught before the general number test: QString::number on a double
    // keeps six significant digits, so 1234567 would become "1.23457e+06".
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    if (it->is_number()) return QString::number(it->get<double>());
    if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Lists and objects become their compact JSON text.
    return QString::fromStdString(it->dump());
}

// Keeps unset apart from empty: a missing or null key gives nullopt, a stored "" gives an empty
// text.
std::optional<QString> optionalText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return textOf(object, key);
}

// Stops NaN here, since it would pass through std::clamp unchanged. A value of another type counts
// as unset and does not throw.
std::optional<double> finite(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

QDateTime timeOf(const Json &object, const char *key, const QDateTime &readAt) {
    const QString text = textOf(object, key);
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return t.isValid() ? t : readAt;
}

// Both forms keep milliseconds and can be read by timeOf, which takes a text without a zone as
// local time.
QString isoOf(const QDateTime &t) {
    // Local times without a zone suffix; other times with theirs.
    return t.timeSpec() == Qt::LocalTime ? t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : t.toString(Qt::ISODateWithMs);
}

// Stricter than finite(): missing or null is 0 and 12.9 becomes 12, but a text or boolean throws.
qint64 wholeNumber(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number()) return static_cast<qint64>(std::trunc(it->get<double>()));
    throw TeleprompterParseError(std::string("\"") + key + "\" is not a number");
}

// Lets each flag choose its own default. exactly(..., true) is false unless true is stored, and
// !exactly(..., false) is true unless false is stored; a missing key or a value of another type
// takes that default.
bool exactly(const Json &object, const char *key, bool value) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>() == value;
}

} // namespace

// The size is clamped first because the position's upper limit depends on it: with w 0.5 and l
// 0.8, l moves to 0.5 so the box ends at the right edge. Since w and h cannot exceed 1 here, that
// limit never drops below 0, as std::clamp requires.
PrompterBox PrompterBox::clamped() const {
    PrompterBox b;
    b.w = std::clamp(w, 0.35, 1.0);
    b.h = std::clamp(h, 0.12, 0.92);
    b.l = std::clamp(l, 0.0, 1.0 - b.w);
    b.t = std::clamp(t, 0.0, 1.0 - b.h);
    return b;
}

// Each unusable number keeps its own default, and the mixed result is then clamped as a whole.
PrompterBox PrompterBox::fromJson(const Json &value) {
    PrompterBox b;
    b.l = finite(value, "l").value_or(b.l);
    b.t = finite(value, "t").value_or(b.t);
    b.w = finite(value, "w").value_or(b.w);
    b.h = finite(value, "h").value_or(b.h);
    return b.clamped();
}

Json PrompterBox::toJson() const { return Json{{"l", l}, {"t", t}, {"w", w}, {"h", h}}; }

PrompterSettings PrompterSettings::fromJson(const Json &value) {
    PrompterSettings s;
    if (value.is_null()) return s;
    // Out-of-range numbers are pulled to the nearest limit, so 300 becomes 260; unusable ones
    // leave the default.
    if (const auto v = finite(value, "wpm")) s.wpm = std::clamp(*v, 60.0, 260.0);
    if (const auto v = finite(value, "fontSize")) s.fontSize = std::clamp(*v, 16.0, 64.0);
    s.mirrored = exactly(value, "mirrored", true);
    s.voiceFollow = !exactly(value, "voiceFollow", false);
    if (const auto v = finite(value, "opacity")) s.opacity = std::clamp(*v, 0.0, 0.95);
    const auto box = value.find("box");
    // A missing or null box keeps the default one, whereas a text or list in its place throws.
    if (box != value.end() && !box->is_null()) {
        if (!box->is_object()) throw TeleprompterParseError("\"box\" is not an object");
        s.box = PrompterBox::fromJson(*box);
    }
    return s;
}

// Writes the values as they stand; the limits are applied on reading.
Json PrompterSettings::toJson() const {
    return Json{{"wpm", wpm}, {"fontSize", fontSize}, {"mirrored", mirrored}, {"voiceFollow", voiceFollow},
                {"opacity", opacity}, {"box", box.toJson()}};
}

// A take needs a non-null id and a non-empty file path, or it is dropped as nullopt. A numeric id
// is accepted and turned into text.
std::optional<TeleprompterTake> TeleprompterTake::fromJson(const Json &value, const QDateTime &readAt) {
    TeleprompterTake t;
    if (!value.contains("id") || value["id"].is_null()) return std::nullopt;
    t.id = textOf(value, "id");
    t.storedPath = textOf(value, "filePath");
    if (t.storedPath.isEmpty()) return std::nullopt;
    t.scriptId = textOf(value, "scriptId");
    t.createdAt = timeOf(value, "createdAt", readAt);
    t.durationMs = wholeNumber(value, "durationMs");
    t.sizeBytes = wholeNumber(value, "sizeBytes");
    // Audio is assumed unless false is stored, while the two flags below need a stored true.
    t.hasAudio = !exactly(value, "hasAudio", false);
    t.favourite = exactly(value, "favourite", true);
    t.sentToShot = exactly(value, "sentToShot", true);
    return t;
}

Json TeleprompterTake::toJson() const {
    Json j{{"id", id.toStdString()},
           {"scriptId", scriptId.toStdString()},
           {"filePath", storedPath.toStdString()},
           {"createdAt", isoOf(createdAt).toStdString()},
           {"durationMs", durationMs},
           {"sizeBytes", sizeBytes},
           {"hasAudio", hasAudio},
           {"favourite", favourite}};
    // Written only when set, as fromJson reads a missing key as false.
    if (sentToShot) j["sentToShot"] = true;
    return j;
}

// nullopt leaves a flag as it is; false clears it.
TeleprompterTake TeleprompterTake::copyWith(std::optional<bool> newFavourite, std::optional<bool> newSentToShot) const {
    TeleprompterTake t = *this;
    if (newFavourite) t.favourite = *newFavourite;
    if (newSentToShot) t.sentToShot = *newSentToShot;
    return t;
}

std::optional<TeleprompterScript> TeleprompterScript::fromJson(const Json &value, const QDateTime &readAt) {
    TeleprompterScript s;
    s.id = textOf(value, "id");
    // Checked before the settings and takes, so a script without an id is dropped before their
    // contents can throw.
    if (s.id.isEmpty()) return std::nullopt;
    // A missing title keeps the struct's default, but a stored empty title stays empty.
    if (const auto title = optionalText(value, "title")) s.title = *title;
    s.text = textOf(value, "text");
    s.createdAt = timeOf(value, "createdAt", readAt);
    s.updatedAt = timeOf(value, "updatedAt", readAt);
    const auto settings = value.find("settings");
    if (settings != value.end() && !settings->is_null()) {
        if (!settings->is_object()) throw TeleprompterParseError("\"settings\" is not an object");
        s.settings = PrompterSettings::fromJson(*settings);
    }
    const auto takes = value.find("takes");
    if (takes != value.end() && !takes->is_null()) {
        if (!takes->is_array()) throw TeleprompterParseError("\"takes\" is not a list");
        // Entries that are no object, or that lack an id or path, are skipped and the others keep
        // their order. A take whose durationMs or sizeBytes is no number still throws and fails
        // the script.
        for (const Json &t : *takes) {
            if (!t.is_object()) continue;
            if (auto take = TeleprompterTake::fromJson(t, readAt)) s.takes.append(std::move(*take));
        }
    }
    s.boardId = optionalText(value, "boardId");
    s.shotId = optionalText(value, "shotId");
    s.syncedLines = optionalText(value, "syncedLines");
    return s;
}

Json TeleprompterScript::toJson() const {
    Json takeList = Json::array();
    for (const TeleprompterTake &t : takes) takeList.push_back(t.toJson());
    Json j{{"id", id.toStdString()},
           {"title", title.toStdString()},
           {"text", text.toStdString()},
           {"createdAt", isoOf(createdAt).toStdString()},
           {"updatedAt", isoOf(updatedAt).toStdString()},
           {"settings", settings.toJson()},
           {"takes", takeList}};
    // Unset values leave their keys out, which optionalText reads as nullopt; a set but empty text
    // is written and stays set.
    if (boardId) j["boardId"] = boardId->toStdString();
    if (shotId) j["shotId"] = shotId->toStdString();
    if (syncedLines) j["syncedLines"] = syncedLines->toStdString();
    return j;
}

} // namespace qh
