#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// "What I know about you": the life model the server writes each night for the current avatar,
// and the person's corrections of its truths.
class LifeModelScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList truths READ truths NOTIFY changed)
public:
    explicit LifeModelScreenState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString error() const { return _error; }
    bool empty() const { return !_lifeModel || _lifeModel->empty(); }
    // The truths not forgotten: {text, kind}.
    QVariantList truths() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void saveTruth(const QString &text, const QString &newText);
    Q_INVOKABLE void forgetTruth(const QString &text);

    QCoro::Task<> _load();
    // Changes the first truth with that text in the document's current list, in one
    // transaction; on failure the screen goes back to what it showed and says so.
    QCoro::Task<bool> _editTruth(QString text, std::optional<QString> newText);

    // Seams: the avatar whose model is shown, the time a truth is forgotten.
    std::function<QCoro::Task<std::optional<QString>>()> avatarId;
    std::function<QString()> nowIso;

signals:
    void changed();
    void message(const QString &text);

private:
    bool _loading = true;
    QString _error;
    QString _docPath;
    std::optional<Json> _lifeModel;
};

} // namespace qh
