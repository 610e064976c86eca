#include "server/meditation/espeak_voice.h"

#include <espeak-ng/speak_lib.h>
#include <QDebug>
#include <algorithm>
#include <mutex>
#include "platform/os/shared_library.h"

namespace qh::server {

namespace {

std::mutex &libraryLock() {
    static std::mutex lock;
    return lock;
}

struct Collecting {
    QByteArray pcm;
    QList<std::pair<int, int>> wordEvents;  // (character position, 1-based; audio ms)
};

int collect(short *wav, int samples, espeak_EVENT *events) {
    if (!events) return 0;
    auto *into = static_cast<Collecting *>(events->user_data);
    if (!into) return 0;
    if (wav && samples > 0) into->pcm.append(reinterpret_cast<const char *>(wav), qsizetype(samples) * 2);
    for (espeak_EVENT *e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) into->wordEvents.append({e->text_position, e->audio_position});
    return 0;
}

// The library is opened at the first speech, not at start: most starts speak nothing.
struct Espeak {
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetParameter) setParameter = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_Synchronize) synchronize = nullptr;
};

// Called with the lock held; null when the library or one of its functions is missing.
const Espeak *library() {
    static const Espeak *found = [] () -> const Espeak * {
        static platform::SharedLibrary lib({"libespeak-ng.so.1", "libespeak-ng.so"});
        static Espeak e;
        const bool ok = lib.resolve(e.initialize, "espeak_Initialize") && lib.resolve(e.setSynthCallback, "espeak_SetSynthCallback")
                        && lib.resolve(e.setVoiceByName, "espeak_SetVoiceByName") && lib.resolve(e.setParameter, "espeak_SetParameter")
                        && lib.resolve(e.synth, "espeak_Synth") && lib.resolve(e.synchronize, "espeak_Synchronize");
        if (!ok) qWarning().noquote() << "[speech] espeak-ng is missing:" << lib.error();
        return ok ? &e : nullptr;
    }();
    return found;
}

// Called with the lock held.
int initialisedRate() {
    static int rate = [] {
        const Espeak *e = library();
        if (!e) return 0;
        const int r = e->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) e->setSynthCallback(collect);
        return r > 0 ? r : 0;
    }();
    return rate;
}

// The whitespace-separated token that holds a code-point position, with its punctuation: the
// transcript shows the words as written.
QString tokenAt(const QList<uint> &codePoints, int position) {
    int at = std::clamp(position, 0, int(codePoints.size()) - 1);
    auto blank = [&](int i) { return QChar::isSpace(char32_t(codePoints[i])); };
    while (at > 0 && blank(at) && !blank(at - 1)) --at;
    int from = at, to = at;
    while (from > 0 && !blank(from - 1)) --from;
    while (to < codePoints.size() && !blank(to)) ++to;
    QList<uint> token = codePoints.mid(from, to - from);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(token.constData()), token.size());
}

} // namespace

int EspeakVoice::sampleRate() {
    std::lock_guard lock(libraryLock());
    return initialisedRate();
}

EspeakVoice::Spoken EspeakVoice::speak(const QString &text, const QString &voice, int wordsPerMinute) {
    Spoken out;
    std::lock_guard lock(libraryLock());
    if (initialisedRate() == 0) return out;
    const Espeak &e = *library();
    if (e.setVoiceByName(voice.toUtf8().constData()) != EE_OK && e.setVoiceByName("en") != EE_OK) return out;
    e.setParameter(espeakRATE, std::clamp(wordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
    Collecting collecting;
    const QByteArray utf8 = text.toUtf8();
    if (e.synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &collecting) != EE_OK)
        return out;
    e.synchronize();
    const QList<uint> codePoints = text.toUcs4();
    int lastFrom = -1;
    for (const auto &[position, ms] : collecting.wordEvents) {
        if (codePoints.isEmpty()) break;
        const QString token = tokenAt(codePoints, position - 1);
        // One token can raise several events ("well-being"); it is one word on screen.
        int from = std::clamp(position - 1, 0, int(codePoints.size()) - 1);
        while (from > 0 && !QChar::isSpace(char32_t(codePoints[from - 1]))) --from;
        if (from == lastFrom || token.trimmed().isEmpty()) continue;
        lastFrom = from;
        out.words.append({token, ms});
    }
    out.pcm = std::move(collecting.pcm);
    out.ok = true;
    return out;
}

} // namespace qh::server
