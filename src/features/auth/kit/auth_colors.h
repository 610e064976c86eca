#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The sign-in screens' colours for one brightness, with the backdrop: in the light a gradient
// that fills the screen, in the dark a veil over the background picture.
struct AuthColors {
    Q_GADGET
    QML_VALUE_TYPE(authColors)
    Q_PROPERTY(QColor primaryText MEMBER primaryText)
    Q_PROPERTY(QColor secondaryText MEMBER secondaryText)
    Q_PROPERTY(QColor mutedText MEMBER mutedText)
    Q_PROPERTY(QColor softGrey MEMBER softGrey)
    Q_PROPERTY(QColor linkViolet MEMBER linkViolet)
    Q_PROPERTY(QColor validGreen MEMBER validGreen)
    // [{position, color}], top to bottom.
    Q_PROPERTY(QVariantList stops MEMBER stops)
    // The background picture's address; empty in the light.
    Q_PROPERTY(QString picture MEMBER picture)
public:
    QColor primaryText;
    QColor secondaryText;
    QColor mutedText;
    QColor softGrey;
    QColor linkViolet;
    QColor validGreen;
    QVariantList stops;
    QString picture;
};

} // namespace qh
