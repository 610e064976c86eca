#pragma once
#include <QRegularExpression>
#include <QUrl>
#include <optional>
#include "platform/net/http.h"
#include "run_task.h"

namespace qh::test {

// Acts as the person's browser on the sign-in page: opens it, reads the form's CSRF token and
// posts the form back the way a browser does (form encoding, the page's Origin).
class SignInBrowser {
public:
    struct Page {
        int status = 0;
        QString html;
        QString csrf;  // empty when the page has no form
        platform::net::Headers headers;
    };

    explicit SignInBrowser(QString origin) : _origin(std::move(origin)) {}

    // QH_WALK_SLOW stretches the wait, for runs under a memory checker.
    static std::chrono::seconds limit() {
        return std::chrono::seconds(10) * std::max(1, qEnvironmentVariableIntValue("QH_WALK_SLOW"));
    }

    Page open(const QString &code) { return openUrl(QUrl(_origin + "/cli-auth?code=" + code)); }

    Page openUrl(const QUrl &url) {
        return pageOf(runTask(platform::net::request("GET", url, {}, {}, limit())));
    }

    // Posts the fields; `origin` is the Origin header sent (the page's own by default, none
    // when empty), `referer` a Referer header when set.
    Page post(const QList<std::pair<QString, QString>> &fields, std::optional<QByteArray> origin = std::nullopt,
              std::optional<QByteArray> referer = std::nullopt) {
        QByteArray body;
        for (const auto &[name, value] : fields) {
            if (!body.isEmpty()) body += '&';
            body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        platform::net::Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}};
        const QByteArray sentOrigin = origin.value_or(_origin.toUtf8());
        if (!sentOrigin.isEmpty()) headers.append({"Origin", sentOrigin});
        if (referer) headers.append({"Referer", *referer});
        return pageOf(runTask(platform::net::request("POST", QUrl(_origin + "/cli-auth/confirm"), headers, body,
                                                     limit())));
    }

    // The form post of the credentials step.
    Page credentials(const QString &csrf, const QString &action, const QString &email, const QString &password) {
        return post({{"csrf", csrf}, {"action", action}, {"email", email}, {"password", password}});
    }

    // Opens the page for code, creates the account (or signs in) and allows the code.
    Page signInAndAllow(const QString &code, const QString &email, const QString &password, bool create = true) {
        const Page form = open(code);
        const Page confirm = credentials(form.csrf, create ? "create" : "sign_in", email, password);
        if (confirm.status != 200 || confirm.csrf.isEmpty()) return confirm;
        return post({{"csrf", confirm.csrf}, {"action", "allow"}});
    }

    static QString csrfIn(const QString &html) {
        static const QRegularExpression field(R"re(<input type="hidden" name="csrf" value="([^"]*)">)re");
        const auto m = field.match(html);
        return m.hasMatch() ? m.captured(1) : QString();
    }

private:
    static Page pageOf(const platform::net::Response &response) {
        Page page;
        page.status = response.status;
        page.html = QString::fromUtf8(response.body);
        page.csrf = csrfIn(page.html);
        page.headers = response.headers;
        return page;
    }

    QString _origin;
};

} // namespace qh::test
