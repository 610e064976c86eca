#pragma once
#include <QString>
#include <QUrl>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

// Which OpenAI-compatible endpoint the model proxy forwards to. Read afresh for every call, so
// a change takes effect without a restart: each of the three values comes from its variable
// when that is set, else from the settings file (base URL and model) or the keychain (the key).
// The keychain's key is kept between calls until any secret is written or removed, or the
// endpoint answers 401 (forgetKey()).
struct ModelSettings {
    QString baseUrl;  // without a trailing "/": http://127.0.0.1:11434/v1
    QString model;
    QString apiKey;   // empty: no Authorization header
    // Why the settings cannot be used, in words for the person; empty when they can.
    QString problem;

    bool usable() const { return problem.isEmpty(); }
    // base URL + path ("/chat/completions").
    QUrl endpoint(const QString &path) const;
    // host:port of the endpoint, named as the provider in failures.
    QString providerName() const;
    // Every text that leaves the proxy passes here, so the key can never be quoted back.
    QString scrub(QString text) const;

    // Env first, then `<dataDirectory>/model.json` and the keychain. A settings file that
    // still holds an "api_key" hands it to the keychain and is rewritten without it.
    static QCoro::Task<ModelSettings> load(QString dataDirectory);
    // The same without the keychain, for a base URL and model given directly (tests, benchmarks).
    static ModelSettings of(QString baseUrl, QString model, QString apiKey = {});

    // The pieces load() is made of, for the other models read the same way (pictures, speech).
    static QString filePath(const QString &dataDirectory);
    // The settings file at path; an empty object when there is none or it is not an object.
    static Json readFile(const QString &path);
    // The key from its variable, else the file (moved into the keychain), else the keychain.
    static QCoro::Task<QString> apiKeyFrom(Json file, QString path);
    // The endpoint refused the key: the next call reads the keychain again.
    static void forgetKey();

    static constexpr const char *BaseUrlVariable = "QUARNHOLD_MODEL_BASE_URL";
    static constexpr const char *ModelVariable = "QUARNHOLD_MODEL";
    static constexpr const char *ApiKeyVariable = "QUARNHOLD_MODEL_API_KEY";
    static constexpr const char *FileName = "model.json";
    static constexpr const char *KeychainKey = "model_api_key";

private:
    static std::optional<QString> keptKey();
    static void keepKey(const QString &key, quint64 changesSeen);
};

} // namespace qh::server
