#pragma once
#include <QObject>
#include <QString>
#include <optional>

namespace qh {

// A device ask the person chose to open from outside the chat (a notification shown on this
// computer for an ask raised on another). Kept until the chat's waiting asks take it, so a
// chat that opens only now still finds it.
class DeviceAskFocus : public QObject {
    Q_OBJECT
public:
    static DeviceAskFocus &instance();

    void open(const QString &askId);
    // The ask asked for, once; none when nothing waits to be opened.
    std::optional<QString> take();

signals:
    void wanted();

private:
    std::optional<QString> _wanted;
};

} // namespace qh
