#pragma once
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include "run_task.h"
#include "services/device/files/local_files_tool.h"

namespace qh::test {

// Writes a file, making its folders.
inline void putFile(const QString &path, const QByteArray &bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One action of the file tool, and the failure's text as the model reads it (empty when the
// call went through).
inline Json runLocalFiles(LocalFilesTool &tool, const QString &action, Json args) {
    return runTask(tool.execute(action, std::move(args)));
}
inline QString localFilesFailure(LocalFilesTool &tool, const QString &action, Json args) {
    try {
        runLocalFiles(tool, action, std::move(args));
    } catch (const LocalFilesError &e) {
        return e.toolText();
    }
    return {};
}

} // namespace qh::test
