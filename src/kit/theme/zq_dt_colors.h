#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include "services/theme/theme_shadow.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

class AppThemeService;

// The desktop colour tokens, computed on every read from the theme service, so they follow
// the colour theme and the effective brightness with no state of their own.
class ZqDtColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor windowBg READ windowBg NOTIFY changed)
    Q_PROPERTY(QColor contentBg READ contentBg NOTIFY changed)
    Q_PROPERTY(QColor panelBg READ panelBg NOTIFY changed)
    Q_PROPERTY(QColor railBg READ railBg NOTIFY changed)
    Q_PROPERTY(QColor elevatedBg READ elevatedBg NOTIFY changed)
    Q_PROPERTY(QColor inputBg READ inputBg NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor pressed READ pressed NOTIFY changed)
    Q_PROPERTY(QColor selected READ selected NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentSubtle READ accentSubtle NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor accentFill READ accentFill NOTIFY changed)
    Q_PROPERTY(QColor onAccentFill READ onAccentFill NOTIFY changed)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QVariantList floatShadow READ floatShadowVariant NOTIFY changed)
    Q_PROPERTY(bool light READ _light NOTIFY changed)

public:
    // nullptr: the registry's theme service.
    explicit ZqDtColors(AppThemeService *service = nullptr, QObject *parent = nullptr);
    static ZqDtColors *create(QQmlEngine *, QJSEngine *);

    QColor windowBg() const;
    QColor contentBg() const;
    QColor panelBg() const;
    QColor railBg() const;
    QColor elevatedBg() const;
    QColor inputBg() const;
    QColor border() const;
    QColor borderStrong() const;
    QColor hover() const;
    QColor pressed() const;
    QColor selected() const;
    QColor accent() const;
    QColor accentSubtle() const;
    QColor onAccent() const;
    // A filled button's colours: white label on the accent, deepened to at least 4.5:1.
    QColor accentFill() const;
    // Any colour a filled control is painted in, deepened until white on it reads 4.5:1.
    Q_INVOKABLE static QColor fillUnderWhite(const QColor &tint);
    QColor onAccentFill() const;
    QColor focusRing() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QList<ThemeShadow> floatShadow() const;

    // Text colours by brightness, shared with ZqDtText.
    static QColor textPrimaryFor(bool light);
    static QColor textSecondaryFor(bool light);
    static QColor textTertiaryFor(bool light);

signals:
    void changed();

private:
    bool _light() const;
    QColor solid() const;
    QVariantList floatShadowVariant() const;
    QPointer<AppThemeService> _service;
};

} // namespace qh
