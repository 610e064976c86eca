#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The translation table as the sign-in and onboarding views read it: a key's text for the
// current locale, or the key itself when no table knows it.
class SignInText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    Q_INVOKABLE static QString of(const QString &key);
};

} // namespace qh
