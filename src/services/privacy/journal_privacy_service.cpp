#include "services/privacy/journal_privacy_service.h"

#include <QDebug>
#include "platform/registry/registry.h"

namespace qh {

JournalPrivacyService &JournalPrivacyService::to() {
    return *platform::Registry::instance().obtain<JournalPrivacyService>(platform::PutOptions{.permanent = true});
}

void JournalPrivacyService::setRevealHidden(bool reveal) {
    if (reveal == _revealHidden) return;
    _revealHidden = reveal;
    bump();
}

void JournalPrivacyService::adoptLegacyHidden(const QStringList &ids) {
    int adopted = 0;
    for (const QString &id : ids) {
        if (id.isEmpty() || _adopted.contains(id)) continue;
        _adopted.insert(id);
        _hiddenIds.insert(id);
        ++adopted;
    }
    if (adopted == 0) return;
    qDebug().noquote() << QStringLiteral("adopted %1 legacy hidden entries").arg(adopted);
    bump();
}

void JournalPrivacyService::bump() {
    ++_revision;
    emit revisionChanged();
}

} // namespace qh
