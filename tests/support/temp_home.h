#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qh::test {

// Points HOME and the XDG data, config, cache and state folders at a fresh temporary folder
// for the life of the object. The test main makes one around every test.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return _dir.path(); }
    // The application-data folder (QStandardPaths::AppDataLocation) inside it.
    QString appData() const;
    static TempHome *current();
private:
    QTemporaryDir _dir;
    QByteArray _saved[5];
    QByteArray _savedRuntime;
    TempHome *_previous;
};

} // namespace qh::test
