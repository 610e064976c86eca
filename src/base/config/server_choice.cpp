/*
 * Turns typed text into an http(s) origin, keeps it as a small JSON file in the app's data folder,
 * and decides which origin applies to this run. Reading the file goes back through parseOrigin(),
 * so stored text passes the same checks as typed text. current() asks the environment variable
 * first and the file second.
 */
#include "base/config/server_choice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/os/owner_only.h"

namespace qh {

std::optional<QUrl> ServerChoice::parseOrigin(const QString &typed) {
    QString text = typed.trimmed();
    while (text.endsWith(u'/')) text.chop(1);
    if (text.isEmpty()) return std::nullopt;
    // Without this, "build-box:8443" would parse with "build-box" as its scheme.
    if (!text.contains(QStringLiteral("://"))) text = QStringLiteral("https://") + text;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return QUrl(originText(url));
}

QString ServerChoice::originText(const QUrl &origin) {
    return origin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

QString ServerChoice::fileName() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("server-choice.json"));
}

std::optional<QUrl> ServerChoice::saved() {
    QFile file(fileName());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const Json j = parseJson(file.readAll());
    return j.is_object() ? parseOrigin(json::string(j, "origin")) : std::nullopt;
}

bool ServerChoice::save(const QUrl &origin) {
    platform::os::OwnerOnly::makeFolder(QFileInfo(fileName()).absolutePath());
    QSaveFile file(fileName());
    // Permissions are set before any content is written, and commit() swaps the new file in at the
    // end, so an earlier failure leaves the previous choice in place.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(platform::os::OwnerOnly::kFile)
        && file.write(dumpJson(Json{{"origin", toStd(originText(origin))}}, 2)) >= 0 && file.commit();
}

// Having no file already counts as cleared.
bool ServerChoice::clear() { return !QFile::exists(fileName()) || QFile::remove(fileName()); }

std::optional<QUrl> ServerChoice::current() {
    // Unset, empty and blank all fall through to the saved choice.
    const QString named = qEnvironmentVariable(OriginVariable).trimmed();
    if (!named.isEmpty()) {
        // The variable is the person's own and exact: no scheme is guessed for it.
        const QUrl url(named, QUrl::StrictMode);
        // Throws rather than falling back, so a mistyped variable does not silently lead to
        // another server.
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            || url.host().isEmpty())
            throw std::runtime_error(std::string(OriginVariable) + " is not an http(s) origin");
        return QUrl(originText(url));
    }
    return saved();
}

} // namespace qh
