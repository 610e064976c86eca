#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

class CarouselFullscreenViewer;

// The sheet that redoes one carousel slide: what the image model received for it, the three
// editable texts, the person's own reference pictures, and sending it all to the viewer.
class RegeneratePromptSheet : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RegeneratePromptSheetState)
    Q_PROPERTY(int slot READ slot NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString prompt MEMBER _prompt NOTIFY changed)
    Q_PROPERTY(QString headline MEMBER _headline NOTIFY changed)
    Q_PROPERTY(QString caption MEMBER _caption NOTIFY changed)
    Q_PROPERTY(QVariantList serverReferences READ serverReferences NOTIFY changed)
    Q_PROPERTY(QStringList addedReferences READ addedReferences NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    static constexpr const char *kReferenceFolder = "idea_references";

    // Uploads picked files under a folder and key; the download addresses in pick order. The
    // picker's storage upload unless a test puts its own in (empty puts it back).
    using Upload = std::function<QCoro::Task<QStringList>(QStringList files, QString folder, QString key)>;
    static void setUploadForTesting(Upload upload);

    explicit RegeneratePromptSheet(QObject *parent = nullptr);

    // Opens on the viewer's slot; fills the fields once the viewer's slide info is there.
    Q_INVOKABLE void open(CarouselFullscreenViewer *viewer, int slot);
    // Fills the fields from the slide's record (none: empty fields), then counts as loaded.
    void applySlide(const std::optional<Json> &slide);

    int slot() const { return _slot; }
    QString heading() const;
    QString prompt() const { return _prompt; }
    QString headline() const { return _headline; }
    QString caption() const { return _caption; }
    QVariantList serverReferences() const;
    QStringList addedReferences() const { return _added; }
    bool uploading() const { return _uploading; }
    bool loaded() const { return _loaded; }
    bool submitting() const { return _submitting; }
    QString error() const { return _error; }

    static QString roleLabel(const QString &role);
    // The storage key of the person's references for a draft: the id is cleaned on its way
    // into the path, so a hostile id cannot leave its folder.
    static QString referenceKey(const QString &draftId);

    Q_INVOKABLE void submit();
    // Asks for a picture on this computer and uploads it as one of the person's references.
    Q_INVOKABLE void pickReference();
    Q_INVOKABLE void removeAdded(int index);

    QCoro::Task<> submitEdits();
    QCoro::Task<> pickAndUploadReference();
    QCoro::Task<> uploadReferences(QStringList files);

signals:
    void changed();
    // A successful submit: the sheet goes.
    void closeRequested();

private:
    QPointer<CarouselFullscreenViewer> _viewer;
    QString _draftId;
    int _slot = 0;
    QString _prompt, _headline, _caption;
    Json _serverRefs = Json::array();
    QStringList _added;
    bool _uploading = false;
    bool _loaded = false;
    bool _submitting = false;
    QString _error;
};

} // namespace qh
