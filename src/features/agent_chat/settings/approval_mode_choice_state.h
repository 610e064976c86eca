#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// "Ask me first" or "Run automatically" for the person's account.
class ApprovalModeChoiceState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "" until loaded, else "careful" or "auto".
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList options READ options CONSTANT)
public:
    explicit ApprovalModeChoiceState(QObject *parent = nullptr);

    QString selected() const { return _selected; }
    bool saving() const { return _saving; }
    QString error() const { return _error; }
    // {"key", "mode", "label", "description"} for ask, then auto.
    QVariantList options() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void pick(const QString &mode);
    QCoro::Task<> _load();
    QCoro::Task<> _pick(QString mode);

signals:
    void changed();

private:
    QString _selected;
    bool _saving = false;
    QString _error;
};

} // namespace qh
