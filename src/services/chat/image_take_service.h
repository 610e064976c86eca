#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/chat/image_take.h"
#include "services/chat/image_take_exception.h"

namespace qh {

// Pictures from the website's frame generator: new ones, edits of references, further takes
// of a card's picture; the wording of their failures; the aspect that fits a picture; and the
// card context after a take. Static only.
class ImageTakeService {
public:
    ImageTakeService() = delete;

    static constexpr std::chrono::seconds AttemptTimeout{150};
    static constexpr std::chrono::seconds RetryWindow{1200};
    static constexpr std::chrono::milliseconds BackoffStep{2500};
    static constexpr std::chrono::milliseconds BackoffCap{15000};
    static constexpr std::chrono::seconds AspectTimeout{15};

    static const QStringList &aspectLabels();
    static const QString &editPrefix();

    // Fails with ImageTakeException, or with the decoding error of a malformed 200 answer.
    static QCoro::Task<ImageTake> generate(QString aspectRatio, bool edit, QString prompt, QStringList references,
                                           std::optional<QString> model = std::nullopt);
    static QString reasonFor(int status, const QString &body,
                             const QString &fallback = QStringLiteral("The picture could not be made. Try again."));
    static QString messageFor(const std::exception &error,
                              const QString &fallback = QStringLiteral("Couldn't make a new take. Try again."));
    static QString messageFor(std::exception_ptr error,
                              const QString &fallback = QStringLiteral("Couldn't make a new take. Try again."));
    static QCoro::Task<QString> aspectOfUrl(QString url);
    static QString nearestAspect(int width, int height);
    static Json contextWithNewTake(const std::optional<Json> &context, const QString &sourceUrl, const QString &newUrl,
                                   const QString &aspectRatio, const std::optional<QString> &modelId,
                                   const QString &prompt, const QStringList &references);

    // The wait after failed attempt n (1 for the first).
    static std::chrono::milliseconds backoffAfter(int attempt);
    // "imgtake-<ms base 36>-<random below 2^30 base 36>".
    static QString idempotencyKey();
    static Json requestBody(const QString &aspectRatio, bool edit, const QString &prompt, const QStringList &references,
                            const std::optional<QString> &model);
    static bool isRetryable(int status);
};

} // namespace qh
