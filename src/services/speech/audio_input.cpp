#include "services/speech/audio_input.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace qh {

namespace {

class Microphone final : public AudioInput {
public:
    bool available() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool start() override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(SampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return false;
        _source = std::make_unique<QAudioSource>(device, format);
        _device = _source->start();
        if (!_device) {
            _source.reset();
            return false;
        }
        connect(_device, &QIODevice::readyRead, this, [this] {
            const QByteArray pcm = _device->readAll();
            if (!pcm.isEmpty()) emit samples(pcm);
        });
        connect(_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && _source && _source->error() != QAudio::NoError)
                emit failed(QStringLiteral("The audio input stopped (error %1).").arg(int(_source->error())));
        });
        return true;
    }

    void stop() override {
        if (!_source) return;
        if (_device) {
            const QByteArray rest = _device->readAll();
            if (!rest.isEmpty()) emit samples(rest);
        }
        _source->disconnect(this);
        _source->stop();
        _source.reset();
        _device = nullptr;
    }

private:
    std::unique_ptr<QAudioSource> _source;
    QIODevice *_device = nullptr;  // the source's
};

} // namespace

std::unique_ptr<AudioInput> AudioInput::defaultMicrophone() { return std::make_unique<Microphone>(); }

} // namespace qh
