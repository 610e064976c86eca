#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <utility>

namespace qh {

// The sheet that chooses among an avatar's profile pictures: pictures already attached are
// shown as added and cannot be chosen; the rest toggle, kept in the order chosen.
class ProfileImageSheet : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileImageSheetState)
    Q_PROPERTY(QStringList attached MEMBER _attached NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Records of url, label (or "Added"), added and selected.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QStringList selected READ selected NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
public:
    using QObject::QObject;
    bool loading() const { return _loading; }
    QVariantList tiles() const;
    QStringList selected() const { return _selected; }
    QString buttonText() const;

    Q_INVOKABLE void load(const QString &avatarId);
    void setImages(const QVariantList &urlsAndLabels);
    Q_INVOKABLE void toggle(const QString &url);

signals:
    void changed();

private:
    QStringList _attached;
    bool _loading = true;
    QList<std::pair<QString, QString>> _images;
    QStringList _selected;
};

} // namespace qh
