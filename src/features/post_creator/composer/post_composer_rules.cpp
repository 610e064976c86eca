/*
 * Turns a theme number, counts, texts and addresses into the colours, captions and picture sources
 * that the composer's QML shows. Nothing is kept between calls: each answer depends on the
 * arguments alone, so bindings may call these functions in any order and as often as they redraw.
 */
#include "features/post_creator/composer/post_composer_rules.h"
#include "features/post_creator/post_draft_image.h"
#include <QVariantMap>

namespace qh {

QColor PostComposerRules::themeAccent(int colorTheme) {
    // QColor built from an RGB number ignores the alpha byte, so these six-digit values come out
    // opaque.
    if (colorTheme == 1) return QColor(0xD4789C);
    if (colorTheme == 2) return QColor(0xD4944A);
    return QColor(0x4A9BD9);
}

QColor PostComposerRules::publishColor(int colorTheme) {
    if (colorTheme == 1) return QColor(0x9F5A75);
    if (colorTheme == 2) return QColor(0x946834);
    return QColor(0x3874A3);
}

QString PostComposerRules::counterText(const QString &text) {
    if (text.isEmpty()) return {};
    const QString n = QString::number(text.size());
    // Exactly 280 units still shows the bare "280"; one more gives "281 / 280", the same point at
    // which counterWarns turns true.
    return text.size() > 280 ? n + QStringLiteral(" / 280") : n;
}

QString PostComposerRules::imageCaption(int images, bool generating) {
    if (generating) return QStringLiteral("Generating image...");
    return QString::number(images) + QStringLiteral(" image") + (images >= 2 ? QStringLiteral("s") : QString());
}

QString PostComposerRules::referenceSwitchTitle(int tagged) {
    return QStringLiteral("Use reference images (%1 tagged)").arg(tagged);
}

QString PostComposerRules::referenceSwitchSubtitle(int tagged) {
    if (tagged > 0) return QStringLiteral("AI uses %1 tagged image(s) as reference").arg(tagged);
    return QStringLiteral("Tap images to tag as Reference first");
}

QVariantList PostComposerRules::imageTags() {
    QVariantList out;
    for (ImageTag tag : {ImageTag::none, ImageTag::context, ImageTag::final_})
        out << QVariantMap{{QStringLiteral("name"), ImageTagExtension::name(tag)},
                           {QStringLiteral("label"), ImageTagExtension::label(tag)},
                           {QStringLiteral("icon"), ImageTagExtension::icon(tag)},
                           {QStringLiteral("color"), ImageTagExtension::color(tag)}};
    return out;
}

QString PostComposerRules::videoThumbnailKind(const QString &thumbnailUrl) {
    const QString t = thumbnailUrl.trimmed();
    if (t.isEmpty()) return QStringLiteral("frame");
    if (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"))) return QStringLiteral("web");
    return QStringLiteral("file");
}

QUrl PostComposerRules::pictureSource(const QString &address, bool isLocal) {
    const QString t = address.trimmed();
    if (t.isEmpty()) return {};
    // Tested before isLocal because fromLocalFile would take a ready "file:" address for a path
    // and wrap it a second time.
    if (t.startsWith(QLatin1String("file:"))) return QUrl(t);
    // A path needs fromLocalFile: parsed as an address, "/tmp/a#1.png" would lose "#1.png" to the
    // fragment.
    return isLocal ? QUrl::fromLocalFile(t) : QUrl(t);
}

} // namespace qh
