/*
 * Gives the badge's size names and pixel sizes, and opens its explainer page. The opener lives in
 * a process-wide slot that stays empty unless a test fills it; openExplainer reads it on each call
 * and otherwise uses the desktop's URL handler.
 */
#include "widgets/verified/verified_mark.h"
#include "platform/registry/process_instance.h"

#include <QDebug>
#include <QDesktopServices>
#include "base/config/env_config.h"

namespace qh {

namespace {
// Wraps the function in a type of its own, by which the process instance is requested.
struct VerifiedMarkOpener {
    VerifiedMark::Opener fn;
};

VerifiedMark::Opener &opener() { return platform::processInstance<VerifiedMarkOpener>().fn; }
} // namespace

QString VerifiedMark::sizeText(VerifiedMarkSize size) {
    switch (size) {
    case VerifiedMarkSize::tiny: return QStringLiteral("VerifiedMarkSize.tiny");
    case VerifiedMarkSize::small: return QStringLiteral("VerifiedMarkSize.small");
    case VerifiedMarkSize::medium: return QStringLiteral("VerifiedMarkSize.medium");
    }
    return {};
}

double VerifiedMark::pixelsFor(VerifiedMarkSize size, std::optional<double> pixels) {
    // A given value wins over the named size unchecked, even 0.
    if (pixels) return *pixels;
    switch (size) {
    case VerifiedMarkSize::tiny: return 13;
    case VerifiedMarkSize::small: return 14;
    case VerifiedMarkSize::medium: return 18;
    }
    // Reached only by a value outside the enum, which gets the small size.
    return 14;
}

QUrl VerifiedMark::explainerUrl() { return QUrl(EnvConfig::websiteOrigin() + QStringLiteral("/reach")); }

void VerifiedMark::openExplainer() {
    const QUrl url = explainerUrl();
    QString error;
    try {
        // An empty std::function tests false and selects QDesktopServices.
        const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
        if (!opened) error = QStringLiteral("no application could open it");
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty())
        qDebug().noquote() << QStringLiteral("[verified] in-app browser failed for ") + url.toString() + QStringLiteral(": ") + error;
}

void VerifiedMark::setOpenerForTesting(Opener fn) { opener() = std::move(fn); }

} // namespace qh
