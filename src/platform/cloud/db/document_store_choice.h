#pragma once
#include <QString>

namespace qh::platform::cloud {

// Where a database keeps its documents when not in the SQLite file of its folder: the server
// program chooses PostgreSQL for its database's folder before the database opens
// (quarnhold-server --store postgresql://…), which other server processes then share. Kept in
// the registry under the folder, so that each database (and each test's) has its own.
class DocumentStoreChoice {
public:
    // The postgresql:// URI chosen for the database in `directory` (CloudDb's folder); empty: SQLite.
    static QString postgresUriFor(const QString &directory);
    // Empty forgets the choice.
    static void choosePostgres(const QString &directory, const QString &uri);
    // The folder of a cloud project's database (CloudProject's data directory given).
    static QString databaseFolderOf(const QString &projectDataDirectory) { return projectDataDirectory + QStringLiteral("/firestore"); }

private:
    explicit DocumentStoreChoice(QString uri) : _uri(std::move(uri)) {}
    static QString tagOf(const QString &directory);
    QString _uri;
};

} // namespace qh::platform::cloud
