#pragma once
// What both ends of a remote screen session agree on: the message envelope, capability
// lists, the order rule for late pointer moves, clipboard text and picture chunks on the
// wire, key codes and the viewer's H.264 level. Pure; used by the host and the viewer.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

namespace remote_protocol {
inline constexpr int Version = 2;
inline constexpr qsizetype ClipLimit = 60'000;
inline constexpr qsizetype PictureLimit = 10'485'760;
inline constexpr qsizetype ChunkBytes = 49'152;
// The channels, by label.
inline const QString Control = QStringLiteral("control");
inline const QString Motion = QStringLiteral("motion");
} // namespace remote_protocol

// A side's capability names from its "hello".
struct RemoteCaps {
    // The text items of a list; the empty set for anything else.
    static QSet<QString> parse(const Json &value);
    // This host's list, in its order.
    static QStringList host();
    // The viewer's list, in its order.
    static QStringList viewer();
};

// Drops pointer moves that arrive after a newer message. One per host session.
class InputOrder {
public:
    // reliable: the message came on "control"; otherwise on "motion".
    bool admit(std::optional<qint64> n, bool reliable);
    qint64 lastSeq() const { return _lastSeq; }

private:
    qint64 _lastSeq = -1;
};

// Clipboard text as it may travel: none for none or empty text; at most 60,000 UTF-16 units,
// never ending on the first half of a surrogate pair (such a text could not be encoded).
std::optional<QString> clipForWire(const std::optional<QString> &text);

// One data-channel text as a message: a JSON object with a text "t"; none otherwise.
std::optional<Json> parseRemoteMessage(const QString &text);

// A pointer message ("touch") read with the wire's defaults.
struct RemoteTouch {
    enum Action { Press = 0, Release = 1, Move = 2 };
    int action = Move;
    double x = 0;  // fractions of the shared picture, clamped to 0..1
    double y = 0;
    int button = 1;
    QStringList mods;  // among "shift", "ctrl", "alt"
    static RemoteTouch fromJson(const Json &message);
    bool isMove() const { return action == Move; }
};

// Key codes of "key" messages and their key names.
struct RemoteKeys {
    static constexpr int Enter = 66;
    static constexpr int Tab = 61;
    // "Up", "F1", … for a code of the table; empty for any other code.
    static QString nameOf(int code);
    // The code of a key name of the table; 0 when none.
    static int codeOf(const QString &name);
};

// The paste chord a "clip" message asks for: true means "ctrl+v"; one of the three chords
// as itself; anything else none.
std::optional<QString> pasteChordOf(const Json *paste);

// The viewer's answer with every H.264 "profile-level-id" below level 5.1 raised to it.
QString raiseH264Level(const QString &sdp);

// True for bytes that start like a PNG.
bool isPng(const QByteArray &bytes);

// Cuts a PNG into "clipimg" messages; none when it is larger than the limit.
std::optional<QList<Json>> pictureChunks(const QByteArray &png, const QString &id,
                                         const std::optional<QString> &paste = std::nullopt);

// Puts a picture together from its "clipimg" messages, in order.
class PictureAssembler {
public:
    struct Picture {
        QByteArray png;
        std::optional<QString> paste;
    };
    // The finished picture when this chunk was its last; none otherwise.
    std::optional<Picture> take(const Json &chunk);
    bool busy() const { return !_id.isEmpty(); }

private:
    void reset();
    QString _id;
    qint64 _next = 0;
    QByteArray _bytes;
};

} // namespace qh
