#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qh::server {

class RouteTable;
struct ServerContext;

// Transcription of a recording's segments and naming the voices of a transcript. The audio is
// the person's own stored object; the words come from the transcription endpoint when one is
// set up, else from PocketSphinx (US English) on this computer. A transcription is answered at
// once (202) and written into the segment's documents when it is done.
class RecordingEndpoints {
public:
    RecordingEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static constexpr const char *TranscribePattern = "/api/v1/recordings/{rid}/segments/{sid}/transcribe";
    static constexpr const char *TagTurnPattern = "/api/v1/recordings/{rid}/segments/{sid}/transcripts/{tid}/tag-turn";
    static constexpr int PreviewLength = 200;
    // The offline engine hears at most this much of one segment.
    static constexpr int OfflineSecondsLimit = 600;

    // Whether PocketSphinx's US English model can hear a segment marked with this code.
    static bool offlineHears(const QString &language);
    // An id the person's documents can be addressed by: letters, digits, '-' and '_' only.
    static bool safeId(const QString &id);
    // s16le mono 16 kHz samples of [startMs, endMs) of a local audio file, by ffmpeg; nullopt
    // when ffmpeg cannot read it. Blocks: run it on a worker thread.
    static std::optional<QByteArray> decodeSpan(const QString &file, qint64 startMs, qint64 endMs);
};

} // namespace qh::server
