#pragma once
#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The glyph and logo tables as QML reads them: the SVG documents of the editor and navigation
// glyphs, and the platform logos' icons and colours. Inline glyphs draw through ZqGlyphItem.
class GlyphCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit GlyphCatalog(QObject *parent = nullptr) : QObject(parent) {}

    // "" for a key outside the editor table (an empty box is drawn).
    Q_INVOKABLE QString editorSvg(const QString &surface) const;
    Q_INVOKABLE bool isEditorSurface(const QString &surface) const;
    Q_INVOKABLE QString navSvg(const QString &glyph, double strokeWidth) const;

    // { text, family, weight } of the platform's icon; empty for the product's own feed,
    // which shows its logo image.
    Q_INVOKABLE QVariantMap platformIcon(const QString &platform) const;
    // The brand colour for the brightness and colour theme (AppColorTheme index).
    Q_INVOKABLE QColor platformColor(const QString &platform, bool light, int colorTheme) const;
    Q_INVOKABLE double platformOpacity(bool dimmed) const;
    // The product's logo image as a URL, "" when the application ships none.
    Q_INVOKABLE QString logoSource() const;
};

} // namespace qh
