#include "server/media/offline_transcriber.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <mutex>

#include <pocketsphinx.h>
#include "platform/os/shared_library.h"

namespace qh::server {

namespace {

// The library is opened with the model, at the first transcription, not at start.
struct Sphinx {
    decltype(&cmd_ln_init) cmdLnInit = nullptr;
    decltype(&ps_args) args = nullptr;
    decltype(&ps_init) init = nullptr;
    decltype(&ps_reinit) reinit = nullptr;
    decltype(&ps_start_utt) startUtt = nullptr;
    decltype(&ps_process_raw) processRaw = nullptr;
    decltype(&ps_end_utt) endUtt = nullptr;
    decltype(&ps_get_hyp) getHyp = nullptr;
};

struct SphinxDecoder {
    Sphinx fn;
    cmd_ln_t *config = nullptr;
    ps_decoder_t *ps = nullptr;
    bool tried = false;
};

std::mutex &sphinxLock() {
    static std::mutex lock;
    return lock;
}

// Loaded at first use and kept for the process: loading costs far more than decoding a phrase.
SphinxDecoder &sphinxDecoder() {
    static SphinxDecoder d;
    if (d.tried) return d;
    d.tried = true;
    const QDir dir(QString::fromLatin1(OfflineTranscriber::ModelDirectory));
    const QByteArray hmm = dir.filePath(QStringLiteral("en-us")).toLocal8Bit();
    const QByteArray lm = dir.filePath(QStringLiteral("en-us.lm.bin")).toLocal8Bit();
    const QByteArray dict = dir.filePath(QStringLiteral("cmudict-en-us.dict")).toLocal8Bit();
    if (!QFile::exists(QString::fromLocal8Bit(lm)) || !QFile::exists(QString::fromLocal8Bit(dict))) {
        qWarning().noquote() << "[speech] no PocketSphinx model in" << dir.path();
        return d;
    }
    // Its own dependency (sphinxbase, with cmd_ln_init) comes with it and is searched too.
    static platform::SharedLibrary lib({"libpocketsphinx.so.3", "libpocketsphinx.so"});
    Sphinx &f = d.fn;
    const bool ok = lib.resolve(f.cmdLnInit, "cmd_ln_init") && lib.resolve(f.args, "ps_args") && lib.resolve(f.init, "ps_init")
                    && lib.resolve(f.reinit, "ps_reinit") && lib.resolve(f.startUtt, "ps_start_utt")
                    && lib.resolve(f.processRaw, "ps_process_raw") && lib.resolve(f.endUtt, "ps_end_utt")
                    && lib.resolve(f.getHyp, "ps_get_hyp");
    if (!ok) {
        qWarning().noquote() << "[speech] PocketSphinx is missing:" << lib.error();
        return d;
    }
    d.config = f.cmdLnInit(nullptr, f.args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict", dict.constData(),
                           "-logfn", "/dev/null", nullptr);
    if (d.config) d.ps = f.init(d.config);
    if (!d.ps) qWarning().noquote() << "[speech] PocketSphinx did not start";
    return d;
}

} // namespace

bool OfflineTranscriber::available() {
    // Only the files are looked for: loading the model takes a second, and this is asked on the
    // server's thread.
    const QDir dir(QString::fromLatin1(ModelDirectory));
    return QFile::exists(dir.filePath(QStringLiteral("en-us.lm.bin"))) && QFile::exists(dir.filePath(QStringLiteral("cmudict-en-us.dict")))
           && QDir(dir.filePath(QStringLiteral("en-us"))).exists();
}

std::optional<QString> OfflineTranscriber::transcribe(const QByteArray &pcm16k) {
    std::lock_guard guard(sphinxLock());
    const SphinxDecoder &d = sphinxDecoder();
    ps_decoder_t *ps = d.ps;
    if (!ps) return std::nullopt;
    // The decoder adapts to what it heard (its noise and level estimates outlive an utterance):
    // start each recording afresh, so one recording never colours what the next is heard as.
    if (d.fn.reinit(ps, nullptr) < 0) return std::nullopt;
    if (d.fn.startUtt(ps) < 0) return std::nullopt;
    d.fn.processRaw(ps, reinterpret_cast<const int16 *>(pcm16k.constData()), size_t(pcm16k.size() / 2), FALSE, TRUE);
    d.fn.endUtt(ps);
    int32 score = 0;
    const char *hyp = d.fn.getHyp(ps, &score);
    return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
}

} // namespace qh::server
