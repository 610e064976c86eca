/*
 * Gives tests the two ends of a method channel: callChannel makes a call and folds its result, or
 * one of three channel exceptions, into an Answer, and ChannelRecorder receives what native code
 * sends.
 */
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "run_task.h"

namespace qh::test {

// How the application would see one call on a channel.
struct Answer {
    enum Kind { Value, Error, NotImplemented, MissingPlugin };
    Kind kind = Value;
    QVariant value;
    // The code, message and details are filled in only for Error; with the other kinds they keep
    // their defaults.
    QString code;
    QString message;
    QVariant details;
};

// Returns only when the call is finished, so it cannot be used where the answer depends on
// something the test does later. Exceptions other than the three caught here pass on to the test.
inline Answer callChannel(platform::channels::Messenger &messenger, const QString &channel, const QString &method,
                          const QVariant &arguments = {}) {
    using namespace platform::channels;
    const MethodChannel ch(channel, messenger);
    try {
        Answer a;
        a.value = runTask(ch.invokeMethod(method, arguments));
        return a;
    } catch (const ChannelException &e) {
        Answer a;
        a.kind = Answer::Error;
        a.code = e.code();
        a.message = e.message();
        a.details = e.details();
        return a;
    } catch (const NotImplementedException &) {
        Answer a;
        a.kind = Answer::NotImplemented;
        return a;
    } catch (const MissingPluginException &) {
        Answer a;
        a.kind = Answer::MissingPlugin;
        return a;
    }
}

// Stands in for the application's handler of a channel the native side calls.
struct ChannelRecorder {
    QList<QPair<QString, QVariant>> calls;
    platform::channels::MethodChannel channel;
    ChannelRecorder(platform::channels::Messenger &messenger, const QString &name) : channel(name, messenger) {
        channel
            .setMethodCallHandler([this](const QString &method, const QVariant &args,
                                         platform::channels::MethodResult result) {
                calls.append({method, args});
                // Answers with no value, so that the sender's call can complete.
                result.success();
            });
    }
    // The handler captures this, so it must be removed before the recorder is gone.
    ~ChannelRecorder() { channel.setMethodCallHandler({}); }
};

} // namespace qh::test
