#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Records the product's own web app being used: a fresh window of the agent's browser driven
// over DevTools by a short script of steps, captured as a screencast and filed as an MP4 with
// its step log. One recording per computer at a time; it never publishes, deletes or pays.
class AppDemoRecorder {
public:
    using Progress = std::function<void(const Json &)>;
    // Starts or reuses the agent browser: its DevTools WebSocket address, none when no browser
    // started. Tests replace it.
    using BrowserStart = std::function<QCoro::Task<std::optional<QString>>()>;

    static AppDemoRecorder &instance();

    QCoro::Task<Json> record(Json arguments, Progress progress);

    struct Frame {
        int width = 0, height = 0;
        double scale = 1;
        int viewportWidth() const;
        int viewportHeight() const;
    };
    static Frame frameFor(const QString &aspect, const Json *uiScale);
    static double clampScale(const Json *value, double fallback);
    // The address to open, or none when it is not the product's app (or this computer).
    static std::optional<QString> allowedUrl(const QString &text);
    // True when a control's label reads as publishing, deleting, paying or leaving the account.
    static bool refused(const QString &label);
    static double ease(double p);
    // The probe evaluated in the page for what a step looks for.
    static QString probeExpression(const Json &sought);

    BrowserStart browserStart;
    // The signed-in person's id; tests replace it.
    std::function<QString()> signedInUid;

    bool busy() const { return _busy; }

    AppDemoRecorder();

private:
    bool _busy = false;
};

} // namespace qh
