/*
 * Reads two JSON assets into string tables and keeps them in one process-wide state under the
 * locale names en_US and hi_IN. Both tables are built before the stored map is replaced, so a
 * failure in either leaves the earlier tables in place. keys() returns a copy of the map.
 */
#include "app/messages.h"

#include <QFile>
#include <stdexcept>

#include "platform/async/fire_and_forget.h"
#include "platform/json.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct TranslationState {
    QMap<QString, Messages::Table> translations;
    QString assetRoot = QStringLiteral(":/");
};

TranslationState &translationState() { return platform::processInstance<TranslationState>(); }
} // namespace

Messages::Table Messages::_loadTranslationData(const QString &languageCode) {
    // With the default root and "hi" the path is ":/assets/lang/hi.json". The root must end in a
    // slash, because none is added here.
    const QString path = translationState().assetRoot + QStringLiteral("assets/lang/") + languageCode + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Unable to load asset: " + path.toStdString());
    const Json parsed = parseJson(file.readAll());
    if (!parsed.is_object()) throw std::runtime_error("not a JSON object: " + path.toStdString());
    Table table;
    for (const auto &[key, value] : parsed.items()) {
        table.insert(QString::fromStdString(key),
                     QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump()));
    }
    return table;
}

QCoro::Task<> Messages::loadTranslations() {
    Table english = _loadTranslationData(QStringLiteral("en"));
    Table hindi = _loadTranslationData(QStringLiteral("hi"));
    translationState().translations = {{QStringLiteral("en_US"), english}, {QStringLiteral("hi_IN"), hindi}};
    co_return;
}

QMap<QString, Messages::Table> Messages::keys() {
    // As they are at the call: a load started here lands for later callers.
    const QMap<QString, Table> now = translationState().translations;
    // A failed load leaves the map empty, so the next call tries again.
    if (now.isEmpty()) platform::fireAndForget(loadTranslations(), QStringLiteral("[translations]"));
    return now;
}

void Messages::setAssetRootForTesting(const QString &root) { translationState().assetRoot = root; }

} // namespace qh
