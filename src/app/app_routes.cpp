#include "app/app_routes.h"

#include "app/splash_controller.h"
#include "desktop/desktop_entry.h"
#include "platform/registry/page.h"
#include "platform/registry/registry.h"

namespace qh {

using platform::Page;
using platform::Route;

namespace {

Route story(const char *pattern, const char *kind) {
    return Route{.pattern = QString::fromLatin1(pattern),
                 .properties = [kind](const Page &page) {
                     return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                                        {QStringLiteral("storyId"), page.params.value(QStringLiteral("id")).toString()}};
                 }};
}

} // namespace

QList<Route> AppRoutes::getPages() {
    return {
        Route{.pattern = QString::fromLatin1(Splash),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/app/splash/SplashView.qml")),
              .binding = [](platform::Registry &registry) { registry.put(std::make_shared<SplashController>()); }},
        Route{.pattern = QStringLiteral("/home")},
        Route{.pattern = QStringLiteral("/chat")},
        Route{.pattern = QStringLiteral("/video-studio")},
        Route{.pattern = QStringLiteral("/video-studio-editor")},
        Route{.pattern = QStringLiteral("/music-studio")},
        Route{.pattern = QStringLiteral("/music-library")},
        Route{.pattern = QStringLiteral("/dashboard")},
        Route{.pattern = QStringLiteral("/meditation")},
        Route{.pattern = QStringLiteral("/recordings")},
        Route{.pattern = QStringLiteral("/map")},
        story("/character/:id", "character"),
        story("/scenario/:id", "scenario"),
    };
}

QList<Route> AppRoutes::screenPages() {
    return {
        Route{.pattern = QString::fromLatin1(WelcomeLogin)},
        Route{.pattern = QString::fromLatin1(Onboarding)},
        Route{.pattern = QString::fromLatin1(FirstTimeUserFlow)},
        Route{.pattern = QString::fromLatin1(AvatarConfirmation)},
        Route{.pattern = DesktopEntry::homeScreenOrNull(),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/desktop/views/DesktopWorkspace.qml"))},
    };
}

QList<Route> AppRoutes::allPages() { return getPages() + screenPages(); }

} // namespace qh
