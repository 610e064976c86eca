/*
 * Works out which endpoint, model, voice and key a media call should use, letting environment
 * variables win over keys in the settings file. MediaSettings::load gathers the values and hands
 * them to MediaSettings::of, which builds the endpoint and has judgeMedia write down why it cannot
 * be used. Only when nothing was written down does load go on to wait for the API key. A bad
 * configuration is therefore an ordinary return value whose problem text is ready to show.
 */
#include "server/media/media_settings.h"

#include "platform/json_fields.h"

namespace qh::server {

namespace {

QString mediaVariable(const char *name) { return qEnvironmentVariable(name).trimmed(); }

// The variable if set, else the settings file's key of the same meaning.
QString mediaSetting(const char *name, const Json &file, const char *key) {
    // A variable holding only blanks is trimmed to nothing here and so counts as unset, which
    // gives the file's key its turn.
    const QString value = mediaVariable(name);
    return value.isEmpty() ? json::string(file, key).trimmed() : value;
}

const char *fileModelKey(MediaSettings::Kind kind) {
    switch (kind) {
    case MediaSettings::Kind::Image: return "image_model";
    case MediaSettings::Kind::Speech: return "speech_model";
    case MediaSettings::Kind::Transcription: return "transcribe_model";
    }
    return "";
}

const char *fileBaseKey(MediaSettings::Kind kind) {
    switch (kind) {
    case MediaSettings::Kind::Image: return "image_base_url";
    case MediaSettings::Kind::Speech: return "speech_base_url";
    case MediaSettings::Kind::Transcription: return "transcribe_base_url";
    }
    return "";
}

QString whatItMakes(MediaSettings::Kind kind) {
    switch (kind) {
    case MediaSettings::Kind::Image: return QStringLiteral("No picture model is set up on this computer.");
    case MediaSettings::Kind::Speech: return QStringLiteral("No speech model is set up on this computer.");
    case MediaSettings::Kind::Transcription: return QStringLiteral("No transcription model is set up on this computer.");
    }
    return {};
}

// The first failing check wins: no model, then no base URL, then an address that is not usable.
// When all three pass, problem is not touched, so it must arrive empty for usable() to hold.
void judgeMedia(MediaSettings &s) {
    const QString modelVar = QString::fromLatin1(MediaSettings::modelVariable(s.kind));
    const QString baseVar = QString::fromLatin1(MediaSettings::baseUrlVariable(s.kind));
    const QString textBase = QString::fromLatin1(ModelSettings::BaseUrlVariable);
    if (s.endpoint.model.isEmpty()) {
        s.problem = whatItMakes(s.kind) +
                    QStringLiteral(" Set %1 to a model of an OpenAI-compatible endpoint (served at %2, or at %3 when that is set), then try again.")
                        .arg(modelVar, textBase, baseVar);
    } else if (s.endpoint.baseUrl.isEmpty()) {
        // This arg call fills its three places in one pass, so a model name that itself contains
        // "%1" is shown as written.
        s.problem = whatItMakes(s.kind) + QStringLiteral(" Set %1 (or %2) to the endpoint that serves %3, then try again.")
                                              .arg(baseVar, textBase, s.endpoint.model);
    } else if (!s.endpoint.usable()) {
        s.problem = QStringLiteral("The address in %1 (or %2) is not an http or https URL.").arg(baseVar, textBase);
    }
}

} // namespace

const char *MediaSettings::modelVariable(Kind kind) {
    switch (kind) {
    case Kind::Image: return ImageModelVariable;
    case Kind::Speech: return SpeechModelVariable;
    case Kind::Transcription: return TranscribeModelVariable;
    }
    return "";
}

const char *MediaSettings::baseUrlVariable(Kind kind) {
    switch (kind) {
    case Kind::Image: return ImageBaseUrlVariable;
    case Kind::Speech: return SpeechBaseUrlVariable;
    case Kind::Transcription: return TranscribeBaseUrlVariable;
    }
    return "";
}

MediaSettings MediaSettings::of(Kind kind, QString baseUrl, QString model, QString voice) {
    MediaSettings s;
    s.kind = kind;
    s.endpoint = ModelSettings::of(std::move(baseUrl), std::move(model));
    // A blank voice becomes "alloy" for every kind, including pictures and transcriptions, for
    // which load passes an empty text.
    s.voice = voice.trimmed().isEmpty() ? QString::fromLatin1(DefaultVoice) : voice.trimmed();
    judgeMedia(s);
    return s;
}

QCoro::Task<MediaSettings> MediaSettings::load(QString dataDirectory, Kind kind) {
    const QString path = ModelSettings::filePath(dataDirectory);
    const Json file = ModelSettings::readFile(path);
    QString base = mediaSetting(baseUrlVariable(kind), file, fileBaseKey(kind));
    // The text model's base URL is tried last, so a kind's own key in the file beats even the
    // shared environment variable.
    if (base.isEmpty()) base = mediaSetting(ModelSettings::BaseUrlVariable, file, "base_url");
    const QString model = mediaSetting(modelVariable(kind), file, fileModelKey(kind));
    MediaSettings s = of(kind, base, model, kind == Kind::Speech ? mediaSetting(SpeechVoiceVariable, file, "speech_voice") : QString());
    if (!s.usable()) co_return s;
    // The locals file and path live in this coroutine's frame, so they outlast the wait for the
    // key.
    auto keying = ModelSettings::apiKeyFrom(file, path);
    s.endpoint.apiKey = co_await std::move(keying);
    co_return s;
}

} // namespace qh::server
