#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

#include "core/analysis.h"
#include "platform/json.h"

namespace qh {

// The inner-space dialog of one entry: Ī and M from the entry, Φ, C, the cycle count and the
// rigidity from the person's consciousness state, fetched once when the dialog opens. Writes
// nothing; a missing state (no one signed in, no avatar, 404, any failure) reads as "still
// learning".
class InnerUniverseDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasState READ hasState NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QVariantList stateRows READ stateRows NOTIFY changed)
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
    Q_PROPERTY(bool showRigidity READ showRigidity NOTIFY changed)
    Q_PROPERTY(QString rigidityTitle READ rigidityTitle NOTIFY changed)
    Q_PROPERTY(QVariantList rigidityRows READ rigidityRows NOTIFY changed)
    Q_PROPERTY(QString researchUrl READ researchUrl CONSTANT)
public:
    explicit InnerUniverseDialogState(QObject *parent = nullptr);

    // The entry's chakras (maps with "name" and "score"); starts the one fetch.
    Q_INVOKABLE void open(const QVariant &chakras);
    // As the fetch leaves it.
    void setChakras(const QList<Chakra> &chakras);
    void setState(std::optional<Json> state);

    bool loading() const { return _loading; }
    bool hasState() const { return _state.has_value(); }
    QString subtitle() const;
    QString intro() const;
    QVariantList stateRows() const;
    QVariantList metrics() const;
    bool showRigidity() const;
    QString rigidityTitle() const;
    QVariantList rigidityRows() const;
    QString researchUrl() const;

    double iBar() const;
    double phi() const;
    double consciousness() const;
    qint64 cycleCount() const;
    qint64 pTotal() const;
    double mastery() const { return (1 - iBar()) * phi(); }
    bool isActiveLoop(const QString &key) const;

    // --- The readings, each on its own ---
    static double meanAbsolute(const QList<Chakra> &chakras);
    static QString iBarText(double iBar);
    static QString phiText(std::optional<double> phi);
    static QString cText(std::optional<double> c);
    static QString mText(double mastery);
    static QString prettifyDimKey(const QString &key);
    static QString rigidityTitleFor(qint64 pTotal);
    // "+0.00" at zero: this panel signs every score that is not below zero.
    static QString stateScore(double score);

signals:
    void changed();

private:
    QCoro::Task<> fetch();
    double number(const char *key, double fallback) const;
    // Numbers of the map under the key; other values count as `other`.
    QList<QPair<QString, double>> numberMap(const char *key, double other) const;

    QList<Chakra> _chakras;
    bool _loading = true;
    std::optional<Json> _state;
};

} // namespace qh
