#pragma once
#include <QMap>
#include <QString>
#include <qcorotask.h>

namespace qh {

// The translation tables, loaded from the bundled assets once at start-up and held in the
// registry for the process.
class Messages {
public:
    Messages() = delete;

    using Table = QMap<QString, QString>;

    // Loads "en" then "hi" and replaces the tables; a missing or malformed asset throws.
    static QCoro::Task<> loadTranslations();
    // The tables as they are now; when still empty, starts loading them first.
    static QMap<QString, Table> keys();
    // One asset's entries, every value in its text form ("3" for 3).
    static Table _loadTranslationData(const QString &languageCode);

    // Where "assets/lang/…" is read from (":/" unless a test points elsewhere).
    static void setAssetRootForTesting(const QString &root);
};

} // namespace qh
