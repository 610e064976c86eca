#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The phone-number field with its country picker: the chosen country, the national part as
// typed, and the whole number as "+" and digits, which the screen hands to the controller.
class PhoneNumberForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString countryCode READ countryCode WRITE setCountryCode NOTIFY countryChanged)
    Q_PROPERTY(QString dialCode READ dialCode NOTIFY countryChanged)
    Q_PROPERTY(QString countryName READ countryName NOTIFY countryChanged)
    Q_PROPERTY(QString nationalNumber READ nationalNumber WRITE setNationalNumber NOTIFY nationalNumberChanged)
    Q_PROPERTY(QString number READ number NOTIFY numberChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QVariantList countries READ countries NOTIFY searchChanged)

public:
    struct Country {
        QString code;  // ISO 3166 two letters
        QString dial;  // the calling code's digits
        QString name;  // English
    };

    // Starts on the country of the platform's locale name.
    explicit PhoneNumberForm(QObject *parent = nullptr);

    // Every country of the picker, in English name order.
    static const QList<Country> &allCountries();
    static const Country *countryFor(const QString &code);

    // The last "_"-separated part of a locale name, upper-cased; "US" for a name of one part.
    static QString detectInitialCountry(const QString &localeName);
    // The platform's locale name without encoding or modifier ("en_GB.UTF-8" → "en_GB").
    static QString platformLocaleName();
    // "+" and every digit of `text`, whatever else it holds.
    static QString normalise(const QString &text);
    // Between 7 and 15 digits, and not empty.
    static bool isAcceptable(const QString &number);

    QString countryCode() const { return _country.code; }
    void setCountryCode(const QString &code);
    QString dialCode() const { return _country.dial; }
    QString countryName() const { return _country.name; }
    QString nationalNumber() const { return _national; }
    void setNationalNumber(const QString &text);
    QString number() const { return normalise(_country.dial + _national); }
    QString search() const { return _search; }
    void setSearch(const QString &text);
    // The picker's rows ({code, dial, name}) whose name, code or calling code matches the search.
    QVariantList countries() const;

signals:
    void countryChanged();
    void nationalNumberChanged();
    void numberChanged();
    void searchChanged();

private:
    Country _country;
    QString _national;
    QString _search;
};

} // namespace qh
