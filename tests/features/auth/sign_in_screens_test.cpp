/*
 * Tests the parts beneath the sign-in screens without loading any QML: the palette, the phone
 * number form, the moves between pages and the sending of a phone number. The palette and form
 * tests need no fixture. The others install their own navigator as the global instance, because
 * AuthNavigation and the controller act on that one, and then read its page stack and toast.
 * Navigation is followed by settle() before the stack is read.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "app/app_routes.h"
#include "features/auth/auth_controller.h"
#include "features/auth/screens/auth_navigation.h"
#include "features/auth/screens/phone_number_form.h"
#include "features/auth/kit/auth_palette.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/registry/navigator.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

TEST(AuthPalette, LightAndDarkColoursAndBackdrop) {
    const AuthColors light = AuthPalette::of(true);
    const AuthColors dark = AuthPalette::of(false);
    EXPECT_EQ(light.primaryText.rgba(), 0xFF1A1A2Eu);
    EXPECT_EQ(dark.primaryText.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.secondaryText.rgba(), 0xFF6B6B6Bu);
    // 70 % of 255 is 178.5, which rounds to 179.
    EXPECT_EQ(dark.secondaryText.alpha(), 179) << "white at 70 %";
    EXPECT_EQ(light.softGrey.rgba(), 0xFF78787Fu);
    EXPECT_EQ(dark.softGrey.rgba(), 0xFF9B9B9Bu);
    for (const auto &c : {light, dark}) {
        EXPECT_EQ(c.mutedText.rgba(), 0xFF9B9B9Bu);
        EXPECT_EQ(c.validGreen.rgba(), 0xFF13834Du);
    }
    EXPECT_EQ(light.linkViolet.rgba(), 0xFF5212D1u);
    // A link on the dark backdrop (near black) reads at 4.5:1 or more.
    const auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve for one channel, as the WCAG definition of relative luminance
        // asks; the weighted sum below adds the three channels up.
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    // The WCAG contrast ratio, with the lighter colour on top. The backdrop 0x101010 has a
    // luminance of about 0.005, so the link needs about 0.198 to reach 4.5.
    const double onBlack = (luminance(dark.linkViolet) + 0.05) / (luminance(QColor(0x10, 0x10, 0x10)) + 0.05);
    EXPECT_GE(onBlack, 4.5);

    const auto lightStops = AuthPalette::backdropStops(true);
    ASSERT_EQ(lightStops.size(), 3);
    EXPECT_EQ(lightStops[1].position, 0.5);
    EXPECT_EQ(lightStops[2].color.rgba(), 0xFFF0EAFFu);
    EXPECT_EQ(light.picture, "");
    EXPECT_EQ(light.stops.size(), 3);

    const auto veil = AuthPalette::backdropStops(false);
    ASSERT_EQ(veil.size(), 4);
    // Position and alpha of each stop. The alphas are 10, 40, 80 and 95 % of 255: 25.5 gives 26,
    // then 102, 204, and 242.25 gives 242.
    const std::vector<std::pair<double, int>> expected{{0, 26}, {0.3, 102}, {0.6, 204}, {1, 242}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(veil[qsizetype(i)].position, expected[i].first);
        EXPECT_EQ(veil[qsizetype(i)].color.alpha(), expected[i].second) << i;
        // The mask drops the alpha byte, which rgb() sets to opaque, and leaves red, green and
        // blue to compare with black.
        EXPECT_EQ(veil[qsizetype(i)].color.rgb() & 0xFFFFFF, 0u) << "a black veil";
    }
    EXPECT_FALSE(dark.picture.isEmpty());
    EXPECT_EQ(dark.stops.size(), 4);
}

TEST(PhoneNumberForm, InitialCountryFromTheLocaleName) {
    // The region is the last part of the name, in either case: "zh_Hans_CN" gives CN and "pt_br"
    // gives BR. A name without a region, or with nothing after the underscore, falls back to US.
    const std::vector<std::pair<QString, QString>> cases{
        {"en_GB", "GB"}, {"de", "US"}, {"zh_Hans_CN", "CN"}, {"pt_br", "BR"}, {"", "US"}, {"en_", "US"},
    };
    for (const auto &[locale, country] : cases) EXPECT_EQ(PhoneNumberForm::detectInitialCountry(locale), country) << locale.toStdString();
}

TEST(PhoneNumberForm, TheNumberIsPlusAndDigitsOfDialCodeAndNationalPart) {
    PhoneNumberForm form;
    form.setCountryCode("gb");
    EXPECT_EQ(form.countryCode(), "GB");
    EXPECT_EQ(form.dialCode(), "44");
    EXPECT_EQ(form.countryName(), "United Kingdom");
    int changes = 0;
    // Connected after the first country was set, so the count covers the typed number and the
    // change to DE. The unknown XX adds nothing, which makes two.
    QObject::connect(&form, &PhoneNumberForm::numberChanged, [&] { ++changes; });
    form.setNationalNumber("7911 123-456");
    EXPECT_EQ(form.number(), "+447911123456");
    form.setCountryCode("DE");
    EXPECT_EQ(form.number(), "+497911123456") << "the country's code replaces the old one";
    form.setCountryCode("XX");
    EXPECT_EQ(form.countryCode(), "DE") << "an unknown code changes nothing";
    EXPECT_EQ(changes, 2);

    // Digits and one leading plus survive; brackets, spaces, dashes, letters and a second plus are
    // dropped.
    EXPECT_EQ(PhoneNumberForm::normalise("+1 (555) 010-9999"), "+15550109999");
    EXPECT_EQ(PhoneNumberForm::normalise("++44abc"), "+44");
}

TEST(PhoneNumberForm, SevenToFifteenDigitsAreAccepted) {
    // The plus is not counted: 6 digits are too few, 7 and 15 are the accepted ends of the range,
    // and 16 are too many.
    const std::vector<std::pair<QString, bool>> cases{
        {"", false}, {"+123456", false}, {"+1234567", true}, {"+123456789012345", true}, {"+1234567890123456", false},
    };
    for (const auto &[number, ok] : cases) EXPECT_EQ(PhoneNumberForm::isAcceptable(number), ok) << number.toStdString();
}

TEST(PhoneNumberForm, ThePickerSearchesNamesCodesAndCallingCodes) {
    PhoneNumberForm form;
    const int all = int(form.countries().size());
    EXPECT_GT(all, 200);
    EXPECT_EQ(PhoneNumberForm::allCountries().first().name, "Afghanistan") << "in English name order";
    // The search text stays set on the form after a call, so the full count is taken before the
    // first search, and the last call with an empty search shows that the whole list comes back.
    const auto codesOf = [&](const QString &search) {
        form.setSearch(search);
        QStringList codes;
        for (const QVariant &row : form.countries()) codes << row.toMap().value("code").toString();
        return codes;
    };
    EXPECT_TRUE(codesOf("united").contains("GB"));
    EXPECT_TRUE(codesOf("united").contains("US"));
    EXPECT_FALSE(codesOf("united").contains("DE"));
    EXPECT_EQ(codesOf("+49"), QStringList{"DE"});
    EXPECT_TRUE(codesOf("fr").contains("FR"));
    EXPECT_TRUE(codesOf("fr").contains("ZA")) << "South Africa holds the letters too";
    EXPECT_EQ(codesOf("").size(), all);
}

// Adds a navigator with the app's real routes to the signed-in cloud fixture, so page names
// resolve as they do in the app.
class SignInScreensTest : public SignedInCloudTest {
protected:
    SignInScreensTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
    }
    ~SignInScreensTest() override {
        // Registered objects are cleared and pending work is run off while the navigator is still
        // installed, so anything that reaches for it on the way out finds it. The pointer is reset
        // before the member itself is destroyed.
        platform::Registry::instance().clear();
        settle();
        platform::Navigator::setInstance(nullptr);
    }
    QStringList stack() const {
        QStringList names;
        for (const auto &page : navigator.pages()) names << page.name;
        return names;
    }
    QString toast() { return navigator.snackbar().showing() ? navigator.snackbar().current().text : QString(); }

    platform::Navigator navigator;
};

TEST_F(SignInScreensTest, TheSignInScreensLeadToEachOther) {
    navigator.replaceAll("/welcome-login");
    settle();
    EXPECT_FALSE(AuthNavigation::canGoBack());
    AuthNavigation::openPhoneNumber();
    AuthNavigation::openEmailLogin();
    AuthNavigation::openCreateAccount();
    settle();
    EXPECT_EQ(stack(), (QStringList{"/welcome-login", "/phone-number", "/login", "/create-account"}));
    AuthNavigation::maybePop();
    settle();
    EXPECT_EQ(stack().last(), "/login") << "back and the sign-in link return to the e-mail view";

    AuthNavigation::openForgotPassword();
    settle();
    AuthNavigation::maybePop();
    settle();
    EXPECT_EQ(stack().last(), "/login");

    // The telephone button puts the phone screen in the new-account view's place.
    AuthNavigation::openCreateAccount();
    settle();
    AuthNavigation::replaceWithPhoneNumber();
    settle();
    EXPECT_EQ(stack(), (QStringList{"/welcome-login", "/phone-number", "/login", "/phone-number"}));
    AuthNavigation::maybePop();
    settle();
    EXPECT_EQ(stack().last(), "/login") << "going back skips the replaced view";
}

TEST_F(SignInScreensTest, TheCodeScreenAloneGoesBackToThePhoneScreen) {
    navigator.replaceAll("/phone-otp");
    settle();
    AuthNavigation::maybePop();
    settle();
    EXPECT_EQ(stack(), QStringList{"/phone-otp"}) << "nothing beneath: the sign-in link does nothing";
    // With nothing beneath, the code screen is replaced by the phone screen. The second half
    // covers the other case: with a phone screen beneath, the code screen is popped and no third
    // page appears.
    AuthNavigation::leaveCodeScreen();
    settle();
    EXPECT_EQ(stack(), QStringList{"/phone-number"}) << "the window's last page is not closed";

    AuthNavigation::openPhoneNumber();
    settle();
    navigator.push("/phone-otp");
    settle();
    AuthNavigation::leaveCodeScreen();
    settle();
    EXPECT_EQ(stack(), (QStringList{"/phone-number", "/phone-number"}));
}

TEST_F(SignInScreensTest, ThePhoneSendButtonChecksTheDigitsFirst) {
    AuthController controller;
    for (const QString number : {"", "+123456", "+1234567890123456"}) {
        // The toast of the number before is removed, so the text read below was raised by this
        // number.
        navigator.snackbar().dismiss();
        controller.setPhone(number);
        EXPECT_FALSE(controller.submitPhoneNumber()) << number.toStdString();
        EXPECT_EQ(toast(), SignInRoutes::translate("please_enter_a_valid_number"));
        EXPECT_FALSE(controller.isLoading());
        // phoneNumber() holds the number handed over for sending, so it stays empty while a typed
        // number is refused.
        EXPECT_EQ(controller.phoneNumber(), "") << "nothing was sent";
    }

    controller.setPhone("+447911123456");
    EXPECT_TRUE(controller.submitPhoneNumber());
    EXPECT_EQ(controller.phoneNumber(), "+447911123456");
    EXPECT_TRUE(controller.isLoading()) << "the spinner replaces the button";
    // Lets the send get under way before the time is moved on.
    settle();
    // This computer sends no codes: the watchdog ends the wait.
    advance(60s);
    settle();
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(toast(), "Verification timed out. Please check your number and try again.");
    // This test opens no page of its own, so a depth of 0 means that the failed send opened none
    // either.
    EXPECT_EQ(navigator.depth(), 0) << "no code screen";

    // Closing the screen while a send is pending clears the spinner.
    controller.setPhone("+15550109999");
    controller.submitPhoneNumber();
    ASSERT_TRUE(controller.isLoading());
    // Called while the send is still waiting, without moving the time on, so it is leaving and not
    // the watchdog that ends the loading state.
    controller.leavePhoneScreen();
    EXPECT_FALSE(controller.isLoading());
}

} // namespace
