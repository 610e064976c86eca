#include "server/media/offline_transcriber.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <mutex>

#include <pocketsphinx.h>

namespace qh::server {

namespace {

struct SphinxDecoder {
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
    d.config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict", dict.constData(),
                           "-logfn", "/dev/null", nullptr);
    if (d.config) d.ps = ps_init(d.config);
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
    ps_decoder_t *ps = sphinxDecoder().ps;
    if (!ps) return std::nullopt;
    // The decoder adapts to what it heard (its noise and level estimates outlive an utterance):
    // start each recording afresh, so one recording never colours what the next is heard as.
    if (ps_reinit(ps, nullptr) < 0) return std::nullopt;
    if (ps_start_utt(ps) < 0) return std::nullopt;
    ps_process_raw(ps, reinterpret_cast<const int16 *>(pcm16k.constData()), size_t(pcm16k.size() / 2), FALSE, TRUE);
    ps_end_utt(ps);
    int32 score = 0;
    const char *hyp = ps_get_hyp(ps, &score);
    return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
}

} // namespace qh::server
