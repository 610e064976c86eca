#pragma once
#include <QByteArray>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcorotask.h>

class QNetworkAccessManager;

namespace qh::platform::net {

// The pictures the views fetch, kept on disk in one folder: the QML engine's access managers
// store into it, and code that needs a picture's bytes reads the same copy instead of fetching
// it a second time.
class PictureCache {
public:
    // <cache location>/pictures, read at each call (a new home moves it).
    static QString directory();
    // The factory the QML engine makes its access managers with.
    static QQmlNetworkAccessManagerFactory &qmlFactory();
    // The bytes at url: the kept copy when there is one, else fetched and kept. None when the
    // fetch fails, answers an error or runs past the limit.
    static QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, std::chrono::milliseconds limit);
    // Forgets every kept picture (sign-out).
    static void clear();
};

} // namespace qh::platform::net
