#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qh::platform::media {

// ID3 tags of MP3 files, read from bytes in memory and written for the files we make.

struct Id3Frame {
    QByteArray id;   // "USLT", "TXXX", "TIT2", …
    QByteArray body; // unsynchronisation undone, without the data length indicator
};

struct Id3v2Tag {
    int major = 0;
    int revision = 0;
    QList<Id3Frame> frames; // in file order
};

// The ID3v2.3 or ID3v2.4 tag at the start of the bytes. None when there is none, when it is cut
// short, or when it is of another version (2.2 and later majors are not read). Compressed and
// encrypted frames are left out; a frame that runs past the tag ends the walk.
std::optional<Id3v2Tag> readId3v2(const QByteArray &bytes);

// Whether the bytes end with an ID3v1 tag ("TAG" 128 bytes from the end).
bool hasId3v1(const QByteArray &bytes);

// A text of the given ID3 encoding (0 ISO-8859-1, 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8) up to its
// terminator or the end; `consumed` is set to the bytes read, the terminator included.
QString decodeId3Text(char encoding, const QByteArray &bytes, qsizetype from, qsizetype *consumed = nullptr);

struct Id3Lyrics {
    QString language;   // three letters, as stored
    QString descriptor;
    QString text;
};
// An unsynchronised lyrics frame (USLT); none for another frame or a malformed body.
std::optional<Id3Lyrics> unsyncedLyricsOf(const Id3Frame &frame);

struct Id3UserText {
    QString description;
    QString value; // several values, as ID3v2.4 allows, are joined by a line break
};
// A user-defined text frame (TXXX); none for another frame or a malformed body.
std::optional<Id3UserText> userTextOf(const Id3Frame &frame);

// The value of a text information frame (T??? except TXXX); none for another frame.
std::optional<QString> textFrameValue(const Id3Frame &frame);

struct Id3TagContent {
    QList<std::pair<QByteArray, QString>> textFrames; // ("TIT2", "Window Rain"); empty values are left out
    QString lyrics;                                    // one USLT frame when not blank
    QByteArray lyricsLanguage = "eng";
};
// An ID3v2.4 tag in UTF-8 holding the content, ready to stand before the audio frames.
QByteArray writeId3v24(const Id3TagContent &content);

// The bytes with a leading ID3v2 tag (of any version) removed.
QByteArray withoutId3v2(const QByteArray &bytes);

} // namespace qh::platform::media
