#pragma once
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <optional>

namespace qh {

// The input rules of the e-mail sign-in and account views: the address syntax and the
// password length, checked before anything is sent.
class CredentialCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int MinPasswordLength = 8;

    // 1–254 units; a local part of at most 64 (dot-atoms of RFC 5322 atom characters, non-ASCII
    // allowed, or a quoted string); one "@"; a domain of two or more labels whose last is not
    // all digits, or an IPv4 / "IPv6:" address literal in brackets.
    Q_INVOKABLE static bool isValidEmail(const QString &address);

    // The translation key of the first problem (the e-mail before the password), or none.
    static std::optional<QString> problem(const QString &email, const QString &password);
};

} // namespace qh
