#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace qh {

enum class VerifiedMarkSize { tiny, small, medium };

// The verified-person badge's rules: its named sizes and the explainer page it opens.
class VerifiedMark {
public:
    VerifiedMark() = delete;

    static QString label() { return QStringLiteral("Verified: a real person"); }
    // "VerifiedMarkSize.tiny"
    static QString sizeText(VerifiedMarkSize size);
    // `pixels` when given; otherwise 13, 14 or 18 (sp is 1 on the desktop).
    static double pixelsFor(VerifiedMarkSize size, std::optional<double> pixels = std::nullopt);

    // The website's "/reach" page.
    static QUrl explainerUrl();
    // Opens the explainer in the default browser; a failure is only logged.
    static void openExplainer();

    // Replaces the platform's URL opener (tests); an empty function puts it back.
    using Opener = std::function<bool(const QUrl &)>;
    static void setOpenerForTesting(Opener opener);
};

} // namespace qh
