#pragma once
#include <QDateTime>
#include <QObject>
#include <QStringList>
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
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QVariantList counts READ counts NOTIFY changed)
    Q_PROPERTY(QString identity READ identity NOTIFY changed)
    Q_PROPERTY(QVariantList areas READ areas NOTIFY changed)
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    Q_PROPERTY(QVariantList threads READ threads NOTIFY changed)
    Q_PROPERTY(QVariantList memories READ memories NOTIFY changed)
    Q_PROPERTY(QStringList insights READ insights NOTIFY changed)
    Q_PROPERTY(QStringList questions READ questions NOTIFY changed)
public:
    explicit LifeModelScreenState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString error() const { return _error; }
    bool empty() const { return !_lifeModel || _lifeModel->empty(); }
    // The truths not forgotten: {text, kind}.
    QVariantList truths() const;
    // "learning begins tonight", or the nights so far and the age of the last rewrite.
    QString subtitle() const;
    // {number, label} for threads, moments, truths and people.
    QVariantList counts() const;
    QString identity() const;
    // {label, trend, summary}, in the stored order.
    QVariantList areas() const;
    // {initial, heading, dynamic, story}.
    QVariantList people() const;
    // {title, status, arc, feeling}.
    QVariantList threads() const;
    // The first twelve: {text, line}.
    QVariantList memories() const;
    QStringList insights() const;
    // The questions not asked yet.
    QStringList questions() const;

    // "Work & Mission" for "work_mission"; any other key unchanged.
    static QString areaLabel(const QString &key);
    // "3d ago", "5h ago", "just now"; empty when the time cannot be read.
    static QString ageOf(const QString &iso, const QDateTime &now);

    Q_INVOKABLE void load();
    Q_INVOKABLE void saveTruth(const QString &text, const QString &newText);
    Q_INVOKABLE void forgetTruth(const QString &text);
    // The agent chat, opened on the truth to be corrected or on the question to answer.
    Q_INVOKABLE void discussTruth(const QString &text);
    Q_INVOKABLE void answerQuestion(const QString &question);
    static QString truthOpening(const QString &text);

    QCoro::Task<> _load();
    // Changes the first truth with that text in the document's current list, in one
    // transaction; on failure the screen goes back to what it showed and says so.
    QCoro::Task<bool> _editTruth(QString text, std::optional<QString> newText);

    // Seam: the avatar whose model is shown.
    std::function<QCoro::Task<std::optional<QString>>()> avatarId;

signals:
    void changed();
    void message(const QString &text);

private:
    bool _loading = true;
    QString _error;
    QString _docPath;
    std::optional<Json> _lifeModel;
    std::optional<Json> _meta;
    // The entries of a list of the model that are maps.
    std::vector<const Json *> entries(const char *key) const;
};

} // namespace qh
