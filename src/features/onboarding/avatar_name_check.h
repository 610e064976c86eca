#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// The avatar name screen's availability check: every change of the name field (typing, a
// cursor or selection move) clears the last answer and asks again 600 ms after the last
// change; an answer for an older change is dropped.
class AvatarNameCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY stateChanged)

public:
    static constexpr std::chrono::milliseconds Debounce{600};
    static inline const QString FailureText = QStringLiteral("Unable to validate display name. Please retry.");

    // Asks the server about a name: {"available": bool, "message"?: text}.
    using Validator = std::function<QCoro::Task<Json>(QString)>;

    // Without a validator it asks through the registry's first-time flow controller.
    explicit AvatarNameCheck(QObject *parent = nullptr);
    ~AvatarNameCheck() override;
    void setValidatorForTesting(Validator validator) { _validator = std::move(validator); }

    QString name() const { return _name; }
    void setName(const QString &name);
    // A change notification of the field that left its text alone (a cursor or selection move).
    Q_INVOKABLE void noteChange();
    bool checking() const { return _checking; }
    bool available() const { return _available; }
    QString message() const { return _message; }
    bool canContinue() const { return !_name.trimmed().isEmpty() && _available && !_checking; }
    int generation() const { return _generation; }

signals:
    void nameChanged();
    void stateChanged();

private:
    void onChanged();
    QCoro::Task<> check();
    void apply(bool checking, bool available, const QString &message);

    Validator _validator;
    QString _name;
    bool _checking = false;
    bool _available = false;
    QString _message;
    int _generation = 0;
    platform::TimerHandle _debounce;
};

} // namespace qh
