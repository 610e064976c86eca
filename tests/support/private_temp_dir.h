#pragma once
#include <QByteArray>
#include <QDir>
#include "temp_home.h"

namespace qh::test {

// Points the temporary folder (TMPDIR, which QDir::tempPath reads) at a folder of this test's
// own for the life of the object, so a test that checks what is left there does not see the
// files of tests running beside it.
class PrivateTempDir {
public:
    PrivateTempDir() : _saved(qgetenv("TMPDIR")) {
        const QString dir = TempHome::current()->path() + QStringLiteral("/tmp");
        QDir().mkpath(dir);
        qputenv("TMPDIR", dir.toUtf8());
    }
    ~PrivateTempDir() {
        if (_saved.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", _saved);
    }
    PrivateTempDir(const PrivateTempDir &) = delete;
    PrivateTempDir &operator=(const PrivateTempDir &) = delete;

private:
    QByteArray _saved;
};

} // namespace qh::test
