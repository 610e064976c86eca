/*
 * Shows a bottom sheet for editing a generation prompt and hands the result to a callback. show
 * creates the sheet and waits for it to close; generate tests the text with sendable, closes the
 * sheet and then submits, while cancel only closes.
 */
#include "features/agent_chat/turn/sheets/media_regenerate_sheet.h"

#include <QPointer>
#include <QUrl>
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/theme/app_theme_enums.h"
#include "services/theme/app_theme_service.h"

namespace qh {

MediaRegenerateSheet::MediaRegenerateSheet(QString prompt, QString kind, Submit submit, QObject *parent)
    : QObject(parent), _prompt(std::move(prompt)), _kind(std::move(kind)), _submit(std::move(submit)) {}

QCoro::Task<> MediaRegenerateSheet::show(QString prompt, QString kind, Submit submit) {
    // Created without a parent, and QPointer does not own it, so show itself must arrange the
    // deletion after the wait.
    QPointer sheet(new MediaRegenerateSheet(std::move(prompt), std::move(kind), std::move(submit)));
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    const QVariantMap properties{{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet.data())}};
    auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(kViewUrl)), properties, options);
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
    // The leaving view's bindings still read the sheet while its frame goes: freed a moment later.
    platform::Clock::current().singleShot(std::chrono::seconds(1), [sheet] {
        // The pointer is null if something else deleted the sheet during that second.
        if (sheet) sheet->deleteLater();
    });
}

QString MediaRegenerateSheet::accent() const { return accentFor(AppThemeService::fromRegistry().colorThemeIndex()); }

QString MediaRegenerateSheet::iconFor(const QString &kind) {
    if (kind == QLatin1String("music")) return QStringLiteral("music_note_rounded");
    if (kind == QLatin1String("video")) return QStringLiteral("videocam_rounded");
    return QStringLiteral("image_rounded");
}

QString MediaRegenerateSheet::accentFor(int colorTheme) {
    // Blue is the result for oceanBlue and also for a number that matches no enumerator, since the
    // cast does not check its range.
    switch (AppColorTheme(colorTheme)) {
    case AppColorTheme::rosePink: return QStringLiteral("#D4789C");
    case AppColorTheme::warmAmber: return QStringLiteral("#D4944A");
    case AppColorTheme::oceanBlue: break;
    }
    return QStringLiteral("#4A9BD9");
}

// "  a cat " gives "a cat"; blank text gives nullopt, which makes generate return false with the
// sheet still open.
std::optional<QString> MediaRegenerateSheet::sendable(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

bool MediaRegenerateSheet::generate(const QString &text) {
    const std::optional<QString> prompt = sendable(text);
    if (!prompt) return false;
    // Closed first, then handed over: the new turn starts with the sheet gone.
    const Submit submit = _submit;
    emit closeRequested();
    platform::Navigator::instance().modals().closeTop();
    // Uses only locals, so it does not depend on the sheet outliving the close. With an empty
    // callback the sheet still closes and the result is true.
    if (submit) submit(*prompt);
    return true;
}

void MediaRegenerateSheet::cancel() {
    emit closeRequested();
    // Closes whichever modal is on top, so this relies on the sheet being the topmost one.
    platform::Navigator::instance().modals().closeTop();
}

} // namespace qh
