/*
 * Drives the intro pager from one static table of pages and one index into it. Both the pager's
 * own report and the button's next() go through setPageIndex(), which alone changes the index,
 * signals QML and has the new page spoken. The button label and the choice between stepping on and
 * leaving are worked out from the index at each call, so neither can drift from the page shown.
 */
#include "features/onboarding/onboarding_controller.h"

#include <QVariantMap>

#include "features/onboarding/sign_in_routes.h"
#include "platform/registry/navigator.h"

namespace qh {

const QList<OnboardingController::IntroPage> &OnboardingController::introPages() {
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // The order here is the page order, and the page count and last page follow from its length.
    static const QList<IntroPage> pages{
        {QStringLiteral("Hello, You"), QStringLiteral("Ready to meet your AI companion?"), QStringLiteral("assets/images/onBoard1.webp"),
         QStringLiteral("assets/images/onBoard1_wide.webp"), QStringLiteral("waving_hand"), QStringLiteral("#7c4dff")},
        {QStringLiteral("It Listens"), QStringLiteral("Tell it your thoughts and ideas. It finds the pattern."),
         QStringLiteral("assets/images/onBoard2.webp"), QStringLiteral("assets/images/onBoard2_wide.webp"), QStringLiteral("hearing"), QStringLiteral("#00b8d4")},
        {QStringLiteral("It Remembers"), QStringLiteral("Tell it once. It never forgets."), QStringLiteral("assets/images/onBoard3.webp"),
         QStringLiteral("assets/images/onBoard3_wide.webp"), QStringLiteral("psychology"), QStringLiteral("#2979ff")},
        {QStringLiteral("It Builds"), QStringLiteral("Songs, videos, shows. Half an idea is enough."),
         QStringLiteral("assets/images/onBoard4.webp"), QStringLiteral("assets/images/onBoard4_wide.webp"), QStringLiteral("auto_awesome"), QStringLiteral("#ff6d00")},
        {QStringLiteral("It Asks First"), QStringLiteral("It drafts your posts. Nothing goes out until you approve it."),
         QStringLiteral("assets/images/onBoard5.webp"), QStringLiteral("assets/images/onBoard5_wide.webp"), QStringLiteral("verified_user"), QStringLiteral("#00c853")},
        {QStringLiteral("Create Your Avatar"), QStringLiteral("How you present yourself, with a real, verified person behind it."),
         QStringLiteral("assets/images/onBoard6.webp"), QStringLiteral("assets/images/onBoard6_wide.webp"), QStringLiteral("face"), QStringLiteral("#d500f9")},
    };
    return pages;
}

OnboardingController::OnboardingController(QObject *parent) : QObject(parent) {}

void OnboardingController::setPageIndex(int index) {
    // Writing the current index again stops here, so a pager echoing a step made by next() causes
    // no second signal or announcement. For the same reason the starting page, index 0, is not
    // announced from here.
    if (index < 0 || index >= pageCount() || index == _pageIndex) return;
    // Stored before the signal, because handlers read pageIndex and buttonLabel back while it is
    // being emitted.
    _pageIndex = index;
    emit pageIndexChanged();
    // The keyboard stays on the pager's button, so nothing new has the focus: the page that
    // came is said, or a screen reader is silent about it.
    const IntroPage &page = introPages()[index];
    platform::Navigator::instance().announcer().say(page.title + QStringLiteral(". ") + page.sentence);
}

QVariantList OnboardingController::pages() const {
    QVariantList out;
    // These keys are the names QML reads, so renaming one here must be matched there.
    for (const IntroPage &page : introPages())
        out << QVariantMap{{QStringLiteral("title"), page.title},
                           {QStringLiteral("sentence"), page.sentence},
                           {QStringLiteral("tallPicture"), page.tallPicture},
                           {QStringLiteral("widePicture"), page.widePicture},
                           {QStringLiteral("glyph"), page.glyph},
                           {QStringLiteral("glow"), page.glow}};
    return out;
}

QString OnboardingController::buttonLabel() const {
    // With six pages, index 4 still gives "next" and index 5 gives "get_started".
    return SignInRoutes::translate(onLastPage() ? QStringLiteral("get_started") : QStringLiteral("next"));
}

void OnboardingController::next() {
    if (!onLastPage()) {
        setPageIndex(_pageIndex + 1);
        // Without this return, the press that reaches the last page would also leave it.
        return;
    }
    SignInRoutes::replaceAll(QString::fromLatin1(SignInRoutes::WelcomeLogin));
}

} // namespace qh
