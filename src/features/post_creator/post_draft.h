#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>
#include "features/post_creator/post_draft_image.h"
#include "features/post_creator/post_draft_video.h"

namespace qh {

// One post of the thread the creator edits. Held by std::shared_ptr: a rewrite or an upload
// that is still running keeps its post alive after the post left the thread or the screen
// closed, and writes only into that post. The text stands in for the text controller.
class PostDraft : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QVariantList images READ imagesVariant NOTIFY imagesChanged)
    Q_PROPERTY(QVariantList videos READ videosVariant NOTIFY videosChanged)
    Q_PROPERTY(int mediaCount READ mediaCount NOTIFY mediaCountChanged)
    Q_PROPERTY(int referenceCount READ referenceCount NOTIFY imagesChanged)
    Q_PROPERTY(bool useReferenceImages READ useReferenceImages WRITE setUseReferenceImages NOTIFY flagsChanged)
    Q_PROPERTY(bool isRegenerating READ isRegenerating NOTIFY flagsChanged)
    Q_PROPERTY(bool isGeneratingImage READ isGeneratingImage NOTIFY flagsChanged)
public:
    explicit PostDraft(QString initialText = {});

    QString text() const { return _text; }
    void setText(const QString &text);

    const std::vector<PostDraftImage> &images() const { return _images; }
    const std::vector<PostDraftVideo> &videos() const { return _videos; }
    QVariantList imagesVariant() const;
    QVariantList videosVariant() const;
    int mediaCount() const { return int(_images.size() + _videos.size()); }

    void addImage(PostDraftImage image);
    void addVideo(PostDraftVideo video);
    bool removeImageAt(int index);
    // The entry under `oldId` takes the id its stored copy was given.
    bool renameImage(const QString &oldId, const QString &newId);
    bool renameVideo(const QString &oldId, const QString &newId);
    bool removeVideoAt(int index);
    // Puts the replacement where the image with its id stands now; false when it is gone.
    bool replaceImage(const PostDraftImage &replacement);
    int indexOfImage(const QString &id) const;
    bool setImageTag(int index, ImageTag tag);
    bool setImageDescription(int index, const QString &description);

    // The pictures tagged as reference, in the order of the post's images.
    std::vector<PostDraftImage> referenceImages() const;
    int referenceCount() const { return int(referenceImages().size()); }

    bool useReferenceImages() const { return _useReferenceImages; }
    void setUseReferenceImages(bool on);
    bool isRegenerating() const { return _isRegenerating; }
    void setRegenerating(bool on);
    bool isGeneratingImage() const { return _isGeneratingImage; }
    void setGeneratingImage(bool on);

    // Set only for a post loaded from a stored list; written back on each save.
    std::optional<QString> imageDescription;

signals:
    void textChanged();
    void imagesChanged();
    void videosChanged();
    void mediaCountChanged();
    void flagsChanged();

private:
    QString _text;
    std::vector<PostDraftImage> _images;
    std::vector<PostDraftVideo> _videos;
    bool _useReferenceImages = false;
    bool _isRegenerating = false;
    bool _isGeneratingImage = false;
};

} // namespace qh
