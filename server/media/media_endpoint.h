#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <qcorotask.h>
#include "server/media/media_settings.h"

namespace qh::server {

// Calls to an OpenAI-compatible endpoint for pictures, speech and transcriptions. What goes out
// is capped before it leaves; what comes back is capped, timed and checked to be what was asked
// for, so a caller stores only a whole, verified answer. Failures are words for the person and
// never quote the key or the prompt.
class MediaEndpoint {
public:
    MediaEndpoint() = delete;

    struct Result {
        QByteArray data;      // a PNG for pictures, the audio for speech
        QByteArray mimeType;  // of data
        QString text;         // the words of a transcription
        QString error;        // empty on success
        int status = 200;     // what a route answers for this failure (400, 424, 429, 502, 504)

        bool ok() const { return error.isEmpty(); }
        static Result failed(int status, QString error);
    };

    // Limits on what is sent.
    static constexpr qsizetype PromptLimit = 4000;           // characters of a picture prompt
    static constexpr qsizetype SpeechTextLimit = 4096;       // characters read aloud in one call
    static constexpr qsizetype AudioLimit = 25 * 1024 * 1024;  // bytes of audio to transcribe
    // Limits on what comes back.
    static constexpr qsizetype ImageAnswerLimit = 32 * 1024 * 1024;
    static constexpr qsizetype SpeechAnswerLimit = 16 * 1024 * 1024;
    static constexpr qsizetype TranscriptAnswerLimit = 1024 * 1024;
    static constexpr std::chrono::seconds ImageTimeLimit{180};
    static constexpr std::chrono::seconds SpeechTimeLimit{60};
    static constexpr std::chrono::seconds TranscriptionTimeLimit{120};

    // POST {base}/images/generations with a b64_json answer; data is the picture as PNG.
    // size: "1024x1024", "1536x1024" or "1024x1536".
    static QCoro::Task<Result> image(MediaSettings settings, QString prompt, QString size);
    // POST {base}/audio/speech; data is the audio (MP3 unless the endpoint says otherwise).
    static QCoro::Task<Result> speech(MediaSettings settings, QString text);
    // POST {base}/audio/transcriptions as multipart form; text is what was said.
    static QCoro::Task<Result> transcribe(MediaSettings settings, QByteArray audio, QByteArray mimeType);

    // The endpoint size closest to an aspect ratio such as "4:5" ("1024x1024" when unknown).
    static QString sizeFor(const QString &aspectRatio);
    // The audio type the bytes start with ("audio/mpeg", "audio/wav", ...), empty when not audio.
    static QByteArray audioTypeOf(const QByteArray &bytes);
};

} // namespace qh::server
