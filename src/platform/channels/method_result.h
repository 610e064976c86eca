#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace qh::platform::channels {

// The answer to one method call, given to the handler. Answer at once or keep a copy and
// answer later (copies share one answer). Only the first answer counts; later ones are
// ignored with a logged line. When the last copy goes away unanswered the caller gets the
// not-implemented answer, so a forgotten result never leaves the caller waiting.
class MethodResult {
public:
    using Send = std::function<void(const QByteArray &answer)>;
    MethodResult(QString channel, QString method, Send send);

    void success(const QVariant &value = {}) const;
    void error(const QString &code, const QString &message = {}, const QVariant &details = {}) const;
    void notImplemented() const;
    bool isAnswered() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

} // namespace qh::platform::channels
