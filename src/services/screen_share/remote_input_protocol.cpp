#include "services/screen_share/remote_input_protocol.h"

#include <QRegularExpression>
#include <cmath>
#include <algorithm>
#include "platform/json_fields.h"

namespace qh {

using namespace remote_protocol;

QSet<QString> RemoteCaps::parse(const Json &value) {
    QSet<QString> caps;
    if (!value.is_array()) return caps;
    for (const Json &item : value)
        if (item.is_string()) caps.insert(fromStd(item.get<std::string>()));
    return caps;
}

QStringList RemoteCaps::host() {
    return {QStringLiteral("clip"), QStringLiteral("wheel"), QStringLiteral("motion"), QStringLiteral("stats")};
}

QStringList RemoteCaps::viewer() {
    return {QStringLiteral("clip"), QStringLiteral("wheel"), QStringLiteral("motion"),
            QStringLiteral("stats"), QStringLiteral("clipimg"), QStringLiteral("mods")};
}

bool InputOrder::admit(std::optional<qint64> n, bool reliable) {
    if (!n) return true;
    if (reliable) {
        _lastSeq = std::max(_lastSeq, *n);
        return true;
    }
    if (*n <= _lastSeq) return false;
    _lastSeq = *n;
    return true;
}

std::optional<QString> clipForWire(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    if (text->size() <= ClipLimit) return *text;
    qsizetype cut = ClipLimit;
    if (text->at(cut - 1).isHighSurrogate()) --cut;
    return text->left(cut);
}

std::optional<Json> parseRemoteMessage(const QString &text) {
    Json message = parseJson(text.toUtf8());
    if (!message.is_object()) return std::nullopt;
    const Json *t = json::member(message, "t");
    if (!t || !t->is_string()) return std::nullopt;
    return message;
}

namespace {
double fraction(const Json &message, const char *key) {
    const double v = json::optNumber(json::member(message, key)).value_or(0.0);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}
} // namespace

RemoteTouch RemoteTouch::fromJson(const Json &message) {
    RemoteTouch t;
    t.action = int(json::truncatedInt(json::member(message, "a")).value_or(Move));
    t.x = fraction(message, "x");
    t.y = fraction(message, "y");
    t.button = int(json::truncatedInt(json::member(message, "b")).value_or(1));
    if (const Json *mods = json::array(json::member(message, "m")))
        for (const Json &m : *mods)
            if (m.is_string()) {
                const QString name = fromStd(m.get<std::string>());
                if (name == QLatin1String("shift") || name == QLatin1String("ctrl") || name == QLatin1String("alt"))
                    t.mods << name;
            }
    return t;
}

namespace {
const std::pair<int, const char *> kKeys[] = {
    {19, "Up"},     {20, "Down"},      {21, "Left"},   {22, "Right"},  {61, "Tab"},    {66, "Return"},
    {67, "BackSpace"}, {92, "Page_Up"}, {93, "Page_Down"}, {111, "Escape"}, {112, "Delete"}, {122, "Home"},
    {123, "End"},   {124, "Insert"},
};
} // namespace

QString RemoteKeys::nameOf(int code) {
    if (code >= 131 && code <= 142) return QStringLiteral("F%1").arg(code - 130);
    for (const auto &[c, name] : kKeys)
        if (c == code) return QString::fromLatin1(name);
    return {};
}

int RemoteKeys::codeOf(const QString &name) {
    for (const auto &[c, n] : kKeys)
        if (name == QLatin1String(n)) return c;
    static const QRegularExpression f(QStringLiteral("^F([1-9]|1[0-2])$"));
    if (const auto m = f.match(name); m.hasMatch()) return 130 + m.captured(1).toInt();
    return 0;
}

std::optional<QString> pasteChordOf(const Json *paste) {
    if (json::isTrue(paste)) return QStringLiteral("ctrl+v");
    const QString chord = json::string(paste);
    if (chord == QLatin1String("ctrl+v") || chord == QLatin1String("ctrl+shift+v") || chord == QLatin1String("shift+Insert"))
        return chord;
    return std::nullopt;
}

QString raiseH264Level(const QString &sdp) {
    static const QRegularExpression id(QStringLiteral("profile-level-id=([0-9A-Fa-f]{4})([0-9A-Fa-f]{2})"));
    QString out;
    qsizetype from = 0;
    auto it = id.globalMatch(sdp);
    while (it.hasNext()) {
        const auto m = it.next();
        out += sdp.mid(from, m.capturedStart(0) - from);
        const int level = m.captured(2).toInt(nullptr, 16);
        out += QStringLiteral("profile-level-id=") + m.captured(1) + (level < 0x33 ? QStringLiteral("33") : m.captured(2));
        from = m.capturedEnd(0);
    }
    out += sdp.mid(from);
    return out;
}

bool isPng(const QByteArray &b) {
    return b.size() > 8 && uchar(b[0]) == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

std::optional<QList<Json>> pictureChunks(const QByteArray &png, const QString &id, const std::optional<QString> &paste) {
    if (png.size() > PictureLimit) return std::nullopt;
    const qsizetype count = (png.size() + ChunkBytes - 1) / ChunkBytes;
    QList<Json> chunks;
    for (qsizetype i = 0; i < count; ++i) {
        Json chunk{{"t", "clipimg"}, {"id", toStd(id)}, {"i", i}, {"n", count},
                   {"d", png.mid(i * ChunkBytes, ChunkBytes).toBase64().toStdString()}};
        if (paste && i == count - 1) chunk["paste"] = toStd(*paste);
        chunks << chunk;
    }
    return chunks;
}

void PictureAssembler::reset() {
    _id.clear();
    _next = 0;
    _bytes.clear();
}

std::optional<PictureAssembler::Picture> PictureAssembler::take(const Json &chunk) {
    const QString id = json::string(chunk, "id");
    const auto n = json::optInt(chunk, "n");
    const Json *d = json::member(chunk, "d");
    if (id.isEmpty() || !n || *n <= 0 || !d || !d->is_string()) return std::nullopt;
    const auto i = json::optInt(chunk, "i");
    if (i == 0) {
        reset();
        _id = id;
    } else if (id != _id || i != _next) {
        reset();
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(d->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || _bytes.size() + decoded.decoded.size() > PictureLimit) {
        reset();
        return std::nullopt;
    }
    _bytes += decoded.decoded;
    _next = *i + 1;
    if (_next < *n) return std::nullopt;
    Picture picture{_bytes, json::optString(chunk, "paste")};
    reset();
    return picture;
}

} // namespace qh
