#include "server/meditation/espeak_voice.h"

#include <espeak-ng/speak_lib.h>
#include <QDebug>
#include <algorithm>
#include <cmath>
#include <memory>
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
    decltype(&espeak_Terminate) terminate = nullptr;
};

struct Engine {
    std::unique_ptr<platform::SharedLibrary> library;
    Espeak calls;
    int rate = 0;
};

// Opens and starts the library; null when it or its data files are missing. Called with the
// lock held.
std::unique_ptr<Engine> startEngine() {
    auto engine = std::make_unique<Engine>();
    engine->library = std::make_unique<platform::SharedLibrary>(std::initializer_list<const char *>{"libespeak-ng.so.1", "libespeak-ng.so"});
    platform::SharedLibrary &lib = *engine->library;
    Espeak &e = engine->calls;
    const bool ok = lib.resolve(e.initialize, "espeak_Initialize") && lib.resolve(e.setSynthCallback, "espeak_SetSynthCallback")
                    && lib.resolve(e.setVoiceByName, "espeak_SetVoiceByName") && lib.resolve(e.setParameter, "espeak_SetParameter")
                    && lib.resolve(e.synth, "espeak_Synth") && lib.resolve(e.synchronize, "espeak_Synchronize")
                    && lib.resolve(e.terminate, "espeak_Terminate");
    if (!ok) {
        qWarning().noquote() << "[speech] espeak-ng is missing:" << lib.error();
        lib.close();
        return nullptr;
    }
    const int r = e.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r <= 0) {
        lib.close();
        return nullptr;
    }
    e.setSynthCallback(collect);
    engine->rate = r;
    return engine;
}

// The engine that speaks, kept once speech began.
std::unique_ptr<Engine> &speaking() {
    static std::unique_ptr<Engine> engine;
    return engine;
}

// What the library reported when it first started: its rate, 0 when it could not; -1 before it
// was tried.
int &knownRate() {
    static int rate = -1;
    return rate;
}

} // namespace

QList<EspeakVoice::Word> EspeakVoice::alignWords(const QString &text, const QList<std::pair<int, int>> &wordEvents, int totalMs) {
    struct Token {
        int from = 0, to = 0;  // code points, to exclusive
        int ms = -1;
    };
    const QList<uint> codePoints = text.toUcs4();
    auto blank = [&](int i) { return QChar::isSpace(char32_t(codePoints[i])); };
    QList<Token> tokens;
    for (int i = 0; i < codePoints.size();) {
        if (blank(i)) { ++i; continue; }
        Token t{i, i};
        while (t.to < codePoints.size() && !blank(t.to)) ++t.to;
        i = t.to;
        tokens.append(t);
    }
    if (tokens.isEmpty()) return {};

    // Each event times the token it falls in, or the next one when it points at a blank; an
    // event that goes backwards or repeats a token ("well-being") is dropped.
    int last = -1;
    for (const auto &[position, ms] : wordEvents) {
        if (last >= 0 && tokens[last].to > position) continue;
        int k = last + 1;
        while (k < tokens.size() && tokens[k].to <= position) ++k;
        if (k >= tokens.size()) break;
        tokens[k].ms = std::max(ms, last >= 0 ? tokens[last].ms : 0);
        last = k;
    }

    // Untimed words take a share of the gap up to the next timed word (or the end).
    if (tokens[0].ms < 0) tokens[0].ms = 0;
    for (int a = 0; a < tokens.size();) {
        int b = a + 1;
        while (b < tokens.size() && tokens[b].ms < 0) ++b;
        const int untilMs = b < tokens.size() ? tokens[b].ms : std::max(totalMs, tokens[a].ms);
        double length = 0;
        for (int i = a; i < b; ++i) length += tokens[i].to - tokens[i].from;
        double before = 0;
        for (int i = a; i < b; ++i) {
            if (i > a) tokens[i].ms = tokens[a].ms + int(std::lround((untilMs - tokens[a].ms) * before / length));
            before += tokens[i].to - tokens[i].from;
        }
        a = b;
    }
    QList<Word> out;
    for (const Token &t : tokens) {
        const QList<uint> word = codePoints.mid(t.from, t.to - t.from);
        out.append({QString::fromUcs4(reinterpret_cast<const char32_t *>(word.constData()), word.size()), t.ms});
    }
    return out;
}

int EspeakVoice::sampleRate() {
    std::lock_guard lock(libraryLock());
    if (speaking()) return speaking()->rate;
    if (knownRate() < 0) {
        // The app asks whether speech is ready at every start, and most starts speak nothing:
        // the library (with its voice data and audio libraries, about 2 MiB) is started only to
        // learn that, then closed.
        std::unique_ptr<Engine> probe = startEngine();
        knownRate() = probe ? probe->rate : 0;
        if (probe) {
            probe->calls.terminate();
            probe->library->close();
        }
    }
    return knownRate();
}

EspeakVoice::Spoken EspeakVoice::speak(const QString &text, const QString &voice, int wordsPerMinute) {
    Spoken out;
    std::lock_guard lock(libraryLock());
    if (!speaking()) {
        if (knownRate() == 0) return out;
        speaking() = startEngine();
        knownRate() = speaking() ? speaking()->rate : 0;
        if (!speaking()) return out;
    }
    const Espeak &e = speaking()->calls;
    if (e.setVoiceByName(voice.toUtf8().constData()) != EE_OK && e.setVoiceByName("en") != EE_OK) return out;
    e.setParameter(espeakRATE, std::clamp(wordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
    Collecting collecting;
    const QByteArray utf8 = text.toUtf8();
    if (e.synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &collecting) != EE_OK)
        return out;
    e.synchronize();
    const int totalMs = int(collecting.pcm.size() / 2 * 1000 / std::max(1, speaking()->rate));
    QList<std::pair<int, int>> events;
    for (const auto &[position, ms] : collecting.wordEvents) events.append({position - 1, ms});
    out.words = alignWords(text, events, totalMs);
    out.pcm = std::move(collecting.pcm);
    out.ok = true;
    return out;
}

} // namespace qh::server
