#pragma once
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// Decides whether the badge is drawn for a user id: the host's own verdict, else the verified
// lookup's fresh cache, else the lookup's answer once it arrives (dropped when the id, or the
// host's verdict, changed meanwhile).
class VerifiedMarkForState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY inputsChanged)
    // Undefined or null: the host has no verdict.
    Q_PROPERTY(QVariant verified READ verifiedVariant WRITE setVerifiedVariant NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    explicit VerifiedMarkForState(QObject *parent = nullptr);
    ~VerifiedMarkForState() override;

    QString userId() const { return _userId; }
    void setUserId(const QString &userId);
    std::optional<bool> verified() const { return _verifiedInput; }
    void setVerified(std::optional<bool> verified);
    QVariant verifiedVariant() const;
    void setVerifiedVariant(const QVariant &value);

    bool shown() const { return _verified; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void shownChanged();

private:
    void resolve();
    void setShown(bool shown);

    QString _userId;
    std::optional<bool> _verifiedInput;
    bool _verified = false;
    bool _complete = false;
};

} // namespace qh
