#pragma once
#include <QString>
#include <QStringList>
#include "services/speech/speech_to_text.h"

namespace qh::test {

// A speech engine the test speaks through: it says what it heard with hear() and fails with
// fail(); it records what the session asked of it.
class ScriptedSpeechEngine final : public SpeechToText {
public:
    bool available = true;
    bool listenStarts = true;
    QString reason;  // why it says no, when it does
    int initializeCalls = 0;
    int stopCalls = 0;
    int cancelCalls = 0;
    QStringList locales;

    QCoro::Task<bool> initialize() override {
        ++initializeCalls;
        co_return available;
    }
    QCoro::Task<bool> listen(QString localeId) override {
        locales << localeId;
        co_return listenStarts;
    }
    QCoro::Task<> stop() override {
        ++stopCalls;
        co_return;
    }
    void cancel() override { ++cancelCalls; }
    QString unavailableReason() const override { return reason; }

    void hear(const QString &words, bool final = false) { emit result(words, final); }
    void fail(const QString &message) { emit error(message); }
    void breakDown() { emit failed(); }
};

} // namespace qh::test
