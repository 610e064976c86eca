#pragma once
#include <QVariantList>
#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qh {

// What the creator's screen and its composer cards decide: the theme's accent and publish
// colours, the character counter and the picture strip's caption.
class PostComposerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PostComposerRules(QObject *parent = nullptr) : QObject(parent) {}

    // By AppColorTheme as an int: rose pink 1, warm amber 2, otherwise ocean blue.
    Q_INVOKABLE static QColor themeAccent(int colorTheme);
    Q_INVOKABLE static QColor publishColor(int colorTheme);
    // Empty for no text, the UTF-16 length up to 280, "N / 280" past it.
    Q_INVOKABLE static QString counterText(const QString &text);
    Q_INVOKABLE static bool counterWarns(const QString &text) { return text.size() > 280; }
    // "1 image", "3 images", or "Generating image..." while one is made.
    Q_INVOKABLE static QString imageCaption(int images, bool generating);
    // The add-media sheet's reference switch for a post with `tagged` Reference pictures.
    // The image tags in the detail sheet's order: name, label, icon, color of each.
    Q_INVOKABLE static QVariantList imageTags();
    Q_INVOKABLE static QString referenceSwitchTitle(int tagged);
    Q_INVOKABLE static QString referenceSwitchSubtitle(int tagged);
    // Where a video tile's picture comes from, by its trimmed thumbnail address: "frame" (the
    // first frame of the video) when blank, "web" for http(s), else "file".
    Q_INVOKABLE static QString videoThumbnailKind(const QString &thumbnailUrl);
    // The address an Image loads for a thumbnail or picture: a web address as it is, a path on
    // this computer as a file address; empty for blank.
    Q_INVOKABLE static QUrl pictureSource(const QString &address, bool isLocal);
};

} // namespace qh
