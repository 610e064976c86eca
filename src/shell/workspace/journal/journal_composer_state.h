#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The writing box of the desktop journal: a thought and at most one picture, saved with the
// button or Ctrl+Enter. A save shows a placeholder at once, uploads the picture, and hands the
// text to the home controller, which analyses and stores the entry.
class JournalComposerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY changed)
    // The picture as a file URL for an Image: a path may hold "#", "?" or "%".
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString imageName READ imageName NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
public:
    explicit JournalComposerState(QObject *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    QString imagePath() const { return _imagePath; }
    QUrl imageUrl() const { return _imagePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(_imagePath); }
    // The text after the last "/" of the path.
    QString imageName() const { return _imagePath.section(u'/', -1); }
    bool submitting() const { return _submitting; }
    bool canSubmit() const { return !_text.trimmed().isEmpty() && !_submitting; }

    Q_INVOKABLE void setImagePath(const QString &path);
    Q_INVOKABLE void pickImage();
    Q_INVOKABLE void removeImage() { setImagePath({}); }
    Q_INVOKABLE void submit();

    QCoro::Task<> _submit();
    // The download URL of the uploaded picture; none on any failure (logged only).
    static QCoro::Task<std::optional<QString>> _uploadImage(QString path);

signals:
    void changed();
    // The save is over: the field takes the focus back.
    void submitted();

private:
    QString _text;
    QString _imagePath;
    bool _submitting = false;
};

} // namespace qh
