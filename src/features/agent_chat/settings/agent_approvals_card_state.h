#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// The approvals card: a per-job credit allowance and posting to the product's feed without
// asking, read from and saved to the account's approval policy.
class AgentApprovalsCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(bool hasPolicy READ hasPolicy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool spendOn READ spendOn NOTIFY changed)
    Q_PROPERTY(bool publishOn READ publishOn NOTIFY changed)
    Q_PROPERTY(QString perJobText READ perJobText WRITE setPerJobText NOTIFY perJobTextChanged)
public:
    using PolicyCall = std::function<QCoro::Task<std::optional<Json>>(std::optional<Json> save)>;

    explicit AgentApprovalsCardState(QObject *parent = nullptr);
    ~AgentApprovalsCardState() override;

    QString title() const;
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool saved() const { return _saved; }
    bool hasPolicy() const { return _policy.has_value(); }
    QString error() const { return _error; }
    bool spendOn() const;
    bool publishOn() const;
    QString perJobText() const { return _perJobText; }
    // Typing: one save 900 ms after the last change.
    void setPerJobText(const QString &text);
    int perJobCredits() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void setSpend(bool on);
    Q_INVOKABLE void setPublish(bool on);
    Q_INVOKABLE void savePerJobIfChanged();

    void setPolicyCallForTesting(PolicyCall call) { _call = std::move(call); }
    QCoro::Task<> _load();
    QCoro::Task<> _save(Json patch);
    // The whole loaded policy with the patch laid over it; a null value removes its key.
    static Json withPatch(const Json &policy, const Json &patch);

signals:
    void changed();
    void perJobTextChanged();

private:
    PolicyCall _call;
    std::optional<Json> _policy;
    bool _loading = true;
    bool _saving = false;
    bool _saved = false;
    QString _error;
    QString _perJobText;
    platform::TimerHandle _perJobTimer;
    platform::TimerHandle _savedTimer;
};

} // namespace qh
