/*
 * Builds toast and snackbar messages and hands them to a navigator's overlay. The short toast
 * functions fix a duration and kind, then go through one common builder, which picks colours for
 * the current theme, fills the card's properties and chooses between the snackbar host and the
 * page messenger. The bottom snackbar builds its own message later, from the event loop. Both
 * paths dismiss what their host shows before showing the new message, and exceptions are caught
 * and logged at the outer functions.
 */
#include "kit/controls/custom_toast.h"

#include <QCoreApplication>
#include <QDebug>
#include <exception>
#include "common/color_math.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {

using namespace std::chrono_literals;

const QUrl kToastCard(QStringLiteral("qrc:/Quarnhold/kit/controls/ToastCard.qml"));
const QUrl kSnackbarCard(QStringLiteral("qrc:/Quarnhold/kit/controls/SnackbarCard.qml"));
constexpr double kDefaultBottomInset = 96;

bool lightNow() {
    // Toasts may be raised before start-up registered the theme: dark is the app's default.
    if (auto service = platform::Registry::instance().tryFind<AppThemeService>()) return service->isLightMode();
    return false;
}

// A null context means the process navigator, so callers without one at hand can still raise a
// toast.
platform::Navigator &navigatorOf(platform::Navigator *context) {
    return context ? *context : platform::Navigator::instance();
}

// Runs the body and turns whatever it throws into a debug line starting with the prefix. The
// second handler catches thrown values that do not derive from std::exception, so they do not
// reach the caller either.
template <class F>
void guarded(const char *prefix, F &&body) {
    try {
        body();
    } catch (const std::exception &e) {
        qDebug().noquote() << QString::fromLatin1(prefix) + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << QString::fromLatin1(prefix) + QStringLiteral("unknown failure");
    }
}

} // namespace

// Does not catch anything itself: a direct caller has to expect exceptions, while the show
// functions wrap it in guarded.
bool _showFToast(platform::Navigator *context, std::chrono::milliseconds duration, const QString &message,
                 AppToastType type, const QString &actionLabel, std::function<void()> action,
                 std::optional<double> bottomInset, bool preferMessenger) {
    const QString text = message.trimmed();
    // Blank text returns before any host is touched, so a toast already on screen stays there.
    if (text.isEmpty()) return false;

    const bool light = lightNow();
    const ToastPalette palette = ToastPalette::forKind(type, light);
    // Kept as a full code point because fromUcs4 writes a surrogate pair for values above U+FFFF,
    // which a single QChar could not hold.
    const char32_t codePoint = ToastPalette::iconCodePoint(type);
    platform::Message m;
    m.kind = ToastPalette::kindName(type);
    m.text = text;
    m.duration = duration;
    m.actionLabel = actionLabel;
    m.action = std::move(action);
    m.source = kToastCard;
    // The keys are the names under which the card receives its values, so renaming one here means
    // renaming it in the card too.
    m.properties = {
        {QStringLiteral("message"), text},
        {QStringLiteral("actionLabel"), actionLabel},
        {QStringLiteral("background"), palette.toastBackground},
        {QStringLiteral("borderColor"), palette.toastBorder},
        {QStringLiteral("foreground"), palette.toastForeground},
        {QStringLiteral("textColor"), ToastPalette::textColorForBackground(palette.toastBackground)},
        {QStringLiteral("glyph"), QString::fromUcs4(&codePoint, 1)},
        {QStringLiteral("glyphSolid"), ToastPalette::iconIsSolid(type)},
        {QStringLiteral("shadowColor"), ColorMath::withOpacity(Qt::black, light ? 0.12 : 0.25)},
    };
    // Only an absent inset falls back to 96; an explicit 0 is kept and puts the toast at the
    // bottom.
    const double inset = bottomInset.value_or(kDefaultBottomInset);

    platform::Navigator &navigator = navigatorOf(context);
    if (!preferMessenger) {
        // The overlay above the navigator: centred, lifted by the inset, swiped away sideways.
        m.style = {{QStringLiteral("bottomInset"), inset}, {QStringLiteral("horizontalMargin"), 0},
                   {QStringLiteral("swipeToDismiss"), true}, {QStringLiteral("entryMs"), 1000}};
        // Dismissing comes first so that it concerns the earlier message and not the one about to
        // be shown. The message is moved into show and must not be read afterwards.
        navigator.snackbar().dismiss();
        navigator.snackbar().show(std::move(m));
        return true;
    }
    // The page messenger: it always leaves when its time is up, also with an action.
    m.style = {{QStringLiteral("bottomInset"), inset}, {QStringLiteral("horizontalMargin"), 16},
               {QStringLiteral("swipeToDismiss"), true}};
    navigator.messenger().dismiss();
    navigator.messenger().show(std::move(m));
    return true;
}

// The result of _showFToast is dropped here and in the functions below, so a caller does not learn
// that a blank message showed nothing.
void showSuccessToast(const QString &message, platform::Navigator *context) {
    guarded("showSuccessToast error: ", [&] { _showFToast(context, 3s, message, AppToastType::success); });
}

void showErrorToast(const QString &message, platform::Navigator *context) {
    guarded("showErrorToast error: ", [&] { _showFToast(context, 3s, message, AppToastType::error); });
}

void showInfoToast(const QString &message, platform::Navigator *context) {
    guarded("showInfoToast error: ", [&] { _showFToast(context, 3s, message, AppToastType::info); });
}

void showWarningToast(platform::Navigator *context, const QString &message) {
    guarded("showWarningToast error: ", [&] { _showFToast(context, 3s, message, AppToastType::warning); });
}

void showCopiedToast(const QString &message, platform::Navigator *context) {
    // Half the 3 s of the other plain toasts.
    guarded("showCopiedToast error: ", [&] { _showFToast(context, 1500ms, message, AppToastType::success); });
}

void showActionToast(const QString &actionLabel, const QString &message, std::function<void()> action,
                     std::optional<std::chrono::milliseconds> duration) {
    // The null context selects the process navigator. Without a duration the toast stays 5 s,
    // longer than the plain ones, which leaves time to reach the action.
    guarded("showActionToast error: ", [&] {
        _showFToast(nullptr, duration.value_or(5s), message, AppToastType::info, actionLabel, std::move(action),
                    140.0, /*preferMessenger=*/true);
    });
}

void showBottomSnackbar(const QString &message, const QString &title, std::optional<QColor> backgroundColor,
                        std::chrono::milliseconds duration) {
    // Capturing by value matters: message and title are references that may be gone when the
    // queued call runs. The call runs in the application object's thread, so the theme is read at
    // that moment and not when the function was called.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
        // The guard sits inside the queued body because a guard around invokeMethod would have
        // returned before the body runs.
        guarded("showBottomSnackbar: ", [&] {
            const bool light = lightNow();
            ToastPalette palette = ToastPalette::forKind(AppToastType::info, light);
            // A given colour replaces the whole info palette, with border and text derived from
            // it, so no theme colour is mixed with a foreign background.
            if (backgroundColor) {
                palette = {*backgroundColor, ToastPalette::borderColorForBackground(*backgroundColor),
                           ToastPalette::textColorForBackground(*backgroundColor)};
            }
            platform::Message m;
            m.kind = QStringLiteral("snackbar");
            // Title and message pass through as given, without the trimming and blank check of
            // _showFToast.
            m.title = title;
            m.text = message;
            m.duration = duration;
            m.source = kSnackbarCard;
            m.properties = {
                {QStringLiteral("title"), title},
                {QStringLiteral("message"), message},
                {QStringLiteral("background"), palette.toastBackground},
                {QStringLiteral("borderColor"), palette.toastBorder},
                {QStringLiteral("titleColor"), ToastPalette::textColorForBackground(palette.toastBackground)},
                {QStringLiteral("messageColor"), ToastPalette::messageColorForBackground(palette.toastBackground)},
                {QStringLiteral("shadowColor"), ColorMath::withOpacity(Qt::black, light ? 0.12 : 0.2)},
            };
            m.style = {{QStringLiteral("bottomInset"), 16}, {QStringLiteral("horizontalMargin"), 16},
                       {QStringLiteral("swipeToDismiss"), true}};
            platform::MessageHost &messenger = platform::Navigator::instance().messenger();
            messenger.dismiss();
            messenger.show(std::move(m));
        });
    }, Qt::QueuedConnection);
}

} // namespace qh
