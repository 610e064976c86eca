/*
 * Holds the editable state of one post (text, images, videos and flags) and turns it into the maps
 * and lists QML reads. A mutator changes its member first and then emits the signal the property
 * names, so a handler that reads back gets the new value. Adding or removing media emits a second
 * signal, because mediaCount has its own notifier. Images can be reached by index or by id; the id
 * still finds the right entry after removals have shifted positions.
 */
#include "features/post_creator/post_draft.h"

namespace qh {

// The none case breaks to the return after the switch, so a value outside the enum gets the same
// text. With no default case, a compiler can warn here when a tag is added.
QString ImageTagExtension::label(ImageTag tag) {
    switch (tag) {
    case ImageTag::context: return QStringLiteral("Reference");
    case ImageTag::final_: return QStringLiteral("Final");
    case ImageTag::none: break;
    }
    return QStringLiteral("No Tag");
}

QString ImageTagExtension::icon(ImageTag tag) {
    switch (tag) {
    case ImageTag::context: return QStringLiteral("auto_awesome");
    case ImageTag::final_: return QStringLiteral("check_circle");
    case ImageTag::none: break;
    }
    return QStringLiteral("label_off");
}

// The six-digit values are read as RGB with full opacity, so no alpha byte is given.
QColor ImageTagExtension::color(ImageTag tag) {
    switch (tag) {
    case ImageTag::context: return QColor(0x26A69A);
    case ImageTag::final_: return QColor(0xFFB300);
    case ImageTag::none: break;
    }
    return QColor(0x9E9E9E);
}

QString ImageTagExtension::name(ImageTag tag) {
    switch (tag) {
    case ImageTag::context: return QStringLiteral("context");
    case ImageTag::final_: return QStringLiteral("final");
    case ImageTag::none: break;
    }
    return QStringLiteral("none");
}

// Reverses name(). The match is case-sensitive, and unknown or empty text becomes none instead of
// an error.
ImageTag ImageTagExtension::fromName(const QString &name) {
    if (name == QLatin1String("context")) return ImageTag::context;
    if (name == QLatin1String("final")) return ImageTag::final_;
    return ImageTag::none;
}

QVariantMap PostDraftImage::toVariant() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("imageUrl"), imageUrl},
            {QStringLiteral("isLocal"), isLocal},
            {QStringLiteral("tag"), ImageTagExtension::name(tag)},
            {QStringLiteral("tagLabel"), ImageTagExtension::label(tag)},
            {QStringLiteral("tagColor"), ImageTagExtension::color(tag)},
            {QStringLiteral("description"), description}};
}

// A missing thumbnail and a blank one both come out as an empty string, so QML has one case to
// test.
QVariantMap PostDraftVideo::toVariant() const {
    const QString thumb = thumbnailUrl.value_or(QString()).trimmed();
    return {{QStringLiteral("id"), id},
            {QStringLiteral("url"), url},
            {QStringLiteral("thumbnailUrl"), thumb}};
}

PostDraft::PostDraft(QString initialText) : _text(std::move(initialText)) {}

void PostDraft::setText(const QString &text) {
    // Without this check, a two-way binding on the text would be notified again by its own write.
    if (text == _text) return;
    _text = text;
    emit textChanged();
}

QVariantList PostDraft::imagesVariant() const {
    QVariantList out;
    for (const PostDraftImage &i : _images) out << i.toVariant();
    return out;
}

QVariantList PostDraft::videosVariant() const {
    QVariantList out;
    for (const PostDraftVideo &v : _videos) out << v.toVariant();
    return out;
}

void PostDraft::addImage(PostDraftImage image) {
    _images.push_back(std::move(image));
    emit imagesChanged();
    emit mediaCountChanged();
}

void PostDraft::addVideo(PostDraftVideo video) {
    _videos.push_back(std::move(video));
    emit videosChanged();
    emit mediaCountChanged();
}

bool PostDraft::removeImageAt(int index) {
    // With 3 images, 0 to 2 pass and 3 returns false; erasing at end() would be undefined
    // behaviour.
    if (index < 0 || index >= int(_images.size())) return false;
    _images.erase(_images.begin() + index);
    emit imagesChanged();
    emit mediaCountChanged();
    return true;
}

bool PostDraft::removeVideoAt(int index) {
    if (index < 0 || index >= int(_videos.size())) return false;
    _videos.erase(_videos.begin() + index);
    emit videosChanged();
    emit mediaCountChanged();
    return true;
}

int PostDraft::indexOfImage(const QString &id) const {
    for (size_t i = 0; i < _images.size(); ++i)
        if (_images[i].id == id) return int(i);
    return -1;
}

bool PostDraft::replaceImage(const PostDraftImage &replacement) {
    const int at = indexOfImage(replacement.id);
    if (at < 0) return false;
    _images[size_t(at)] = replacement;
    // The number of images is unchanged, so mediaCountChanged is not emitted.
    emit imagesChanged();
    return true;
}

// Changes the id in place, so position, tag and description survive. Work that later looks the
// image up must use newId.
bool PostDraft::renameImage(const QString &oldId, const QString &newId) {
    const int at = indexOfImage(oldId);
    if (at < 0) return false;
    _images[size_t(at)].id = newId;
    emit imagesChanged();
    return true;
}

bool PostDraft::renameVideo(const QString &oldId, const QString &newId) {
    for (PostDraftVideo &v : _videos)
        if (v.id == oldId) {
            v.id = newId;
            emit videosChanged();
            return true;
        }
    return false;
}

bool PostDraft::setImageTag(int index, ImageTag tag) {
    if (index < 0 || index >= int(_images.size())) return false;
    // An unchanged tag counts as success, so false means a bad index and nothing else.
    if (_images[size_t(index)].tag == tag) return true;
    _images[size_t(index)].tag = tag;
    // referenceCount is notified by this signal too, so it is read again when a tag changes.
    emit imagesChanged();
    return true;
}

bool PostDraft::setImageDescription(int index, const QString &description) {
    if (index < 0 || index >= int(_images.size())) return false;
    _images[size_t(index)].description = description;
    emit imagesChanged();
    return true;
}

// Returns copies, so later edits to the post do not reach a list already handed out. The
// useReferenceImages flag does not filter the result.
std::vector<PostDraftImage> PostDraft::referenceImages() const {
    std::vector<PostDraftImage> out;
    for (const PostDraftImage &i : _images)
        if (i.tag == ImageTag::context) out.push_back(i);
    return out;
}

// The three flags share flagsChanged, so a change to one makes bindings on the others read again;
// the equality check keeps repeated calls quiet.
void PostDraft::setUseReferenceImages(bool on) {
    if (on == _useReferenceImages) return;
    _useReferenceImages = on;
    emit flagsChanged();
}

void PostDraft::setRegenerating(bool on) {
    if (on == _isRegenerating) return;
    _isRegenerating = on;
    emit flagsChanged();
}

void PostDraft::setGeneratingImage(bool on) {
    if (on == _isGeneratingImage) return;
    _isGeneratingImage = on;
    emit flagsChanged();
}

} // namespace qh
