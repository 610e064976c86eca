#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qh {

// The journal lock and hidden-entries service, registered permanently at start-up. Views
// re-filter journal entries on every change of `revision`.
// Still to come: the journal lock, loading and storing the hidden entries locally and in the
// cloud, re-locking on return.
class JournalPrivacyService : public QObject {
    Q_OBJECT
public:
    JournalPrivacyService() = default;

    // The registered service, registering a permanent one first when there is none.
    static JournalPrivacyService &to();

    int revision() const { return _revision; }
    const QSet<QString> &hiddenIds() const { return _hiddenIds; }
    // While true, hidden entries are shown.
    bool revealHidden() const { return _revealHidden; }
    void setRevealHidden(bool reveal);

    // Hides each id not adopted before; an id is adopted at most once.
    void adoptLegacyHidden(const QStringList &ids);

signals:
    void revisionChanged();

private:
    void bump();

    int _revision = 0;
    QSet<QString> _hiddenIds;
    QSet<QString> _adopted;
    bool _revealHidden = false;
};

} // namespace qh
