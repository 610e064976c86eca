#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Material icons by their identifiers ("search_rounded", "image_outlined", "email"): the
// embedded font that draws the style, and the ligature that names the glyph in it.
class MaterialGlyph : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static MaterialGlyph *create(QQmlEngine *, QJSEngine *) { return new MaterialGlyph; }

    // "Material Icons Round" for *_rounded; "Material Icons" otherwise (the outlined style
    // is not embedded, so *_outlined draws the filled glyph).
    Q_INVOKABLE static QString family(const QString &identifier);
    // The identifier without its style suffix.
    Q_INVOKABLE static QString ligature(const QString &identifier);
};

} // namespace qh
