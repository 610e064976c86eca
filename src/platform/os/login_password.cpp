/*
 * Checks the person's login password through PAM and finds out whether the account has one at all.
 * available() loads PAM through pam() and, if that worked, asks account(), which runs `passwd -S`
 * and has _statusOf() read the answer. check() turns the password into bytes and hands them to
 * checkNow() on a worker thread, where PAM calls back into converse() for the password. The loaded
 * library and the account's status are each kept in a static for the rest of the process.
 */
#include "platform/os/login_password.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include "platform/os/sandbox.h"
#include "platform/os/sandbox_environment.h"
#include "platform/os/shared_library.h"

namespace qh::platform::os {

namespace {

QString userName() {
    // getpwuid returns storage that a later call may overwrite, so the name is copied out at once.
    // No entry gives an empty name, which checkNow() refuses and account() leaves as unknown.
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    return {};
}

// The pointer types come from the PAM header through decltype, so they follow its signatures while
// the functions themselves are looked up at run time. The library is a member beside them because
// they point into it.
struct Pam {
    platform::SharedLibrary library{"libpam.so.0"};
    decltype(&::pam_start) start = nullptr;
    decltype(&::pam_authenticate) authenticate = nullptr;
    decltype(&::pam_acct_mgmt) account = nullptr;
    decltype(&::pam_end) end = nullptr;
    bool ready = false;

    Pam() {
        // One missing symbol leaves `ready` false, and checkNow() then calls none of the pointers.
        ready = library.resolve(start, "pam_start") && library.resolve(authenticate, "pam_authenticate") &&
                library.resolve(account, "pam_acct_mgmt") && library.resolve(end, "pam_end");
        if (!ready) qDebug().noquote() << "[login password] PAM is not available:" << library.error();
    }
};

Pam &pam() {
    // Loaded on the first call, from available() or from checkNow() on a worker thread; a static
    // local is initialised once even when both arrive together.
    static Pam loaded;
    return loaded;
}

// PAM asks for the password (and may tell things): only a hidden prompt is answered.
int converse(int count, const pam_message **messages, pam_response **responses, void *data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // Zeroed memory matters: a message that is not a hidden prompt keeps a null `resp` and a zero
    // return code, a valid empty answer.
    auto *answers = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    const auto *password = static_cast<const QByteArray *>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            // PAM frees the answers with free(), so each must be its own malloc'd copy and never a
            // pointer into the QByteArray.
            answers[i].resp = ::strdup(password->constData());
            if (!answers[i].resp) {
                for (int j = 0; j < i; ++j) std::free(answers[j].resp);
                std::free(answers);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

bool checkNow(QByteArray password, const QByteArray &user) {
    Pam &p = pam();
    bool ok = false;
    if (p.ready && !user.isEmpty()) {
        const char *service = QFile::exists(QStringLiteral("/etc/pam.d/login")) ? "login" : "other";
        pam_conv conversation{&converse, &password};
        // Stays null if pam_start gives no handle; otherwise pam_end must be called whichever
        // later step failed, with the last status.
        pam_handle_t *handle = nullptr;
        int status = p.start(service, user.constData(), &conversation, &handle);
        // The flag makes PAM refuse an account with an empty password instead of accepting it.
        if (status == PAM_SUCCESS) status = p.authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // An expired or locked account is refused as the screen locker would.
        if (status == PAM_SUCCESS) status = p.account(handle, 0);
        ok = status == PAM_SUCCESS;
        if (handle) p.end(handle, status);
    }
    // Comes after pam_end, since converse() reads this buffer through the conversation's data
    // pointer.
    password.fill('\0');
    return ok;
}

} // namespace

// The second word decides: "ann P ..." gives hasPassword, "ann L ..." and "ann NP ..." give
// noPassword. A line of fewer than two words or with any other letters is unknown, not a refusal.
LoginPassword::Account LoginPassword::_statusOf(const QString &line) {
    const QStringList fields = line.simplified().split(u' ');
    if (fields.size() < 2) return Account::unknown;
    if (fields[1] == QLatin1String("P")) return Account::hasPassword;
    if (fields[1] == QLatin1String("NP") || fields[1] == QLatin1String("L")) return Account::noPassword;
    return Account::unknown;
}

LoginPassword::Account LoginPassword::account() {
    static std::once_flag once;
    static Account known = Account::unknown;
    // Callers that arrive during the first run wait for it. Every early return leaves `known` at
    // unknown, and that answer is kept too.
    std::call_once(once, [] {
        const QString user = userName();
        if (user.isEmpty()) return;
        QProcess passwd;
        // A set-user-ID program: none of the app's variables or descriptors, and its status
        // letters unlocalised.
        QProcessEnvironment environment = SandboxEnvironment::scrubbed(QProcessEnvironment::systemEnvironment(), {});
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        passwd.setProcessEnvironment(environment);
        passwd.setStandardInputFile(QProcess::nullDevice());
        passwd.setChildProcessModifier([] { Sandbox::_keepOnlyStandardDescriptors({}); });
        passwd.start(QStringLiteral("passwd"), {QStringLiteral("-S"), user});
        // Also false when passwd could not be started. After the kill, the short wait lets the
        // process end before its QProcess is destroyed.
        if (!passwd.waitForFinished(3000)) {
            passwd.kill();
            passwd.waitForFinished(1000);
            return;
        }
        if (passwd.exitStatus() == QProcess::NormalExit && passwd.exitCode() == 0)
            known = _statusOf(QString::fromLocal8Bit(passwd.readAllStandardOutput()));
    });
    return known;
}

// An unknown status still counts as available; PAM has the last word in check(). Without PAM,
// passwd is not run.
bool LoginPassword::available() { return pam().ready && account() != Account::noPassword; }

QCoro::Task<bool> LoginPassword::check(QString password) {
    QByteArray bytes = password.toUtf8();
    password.fill(u'\0');
    const QByteArray user = userName().toLocal8Bit();
    // `mutable` is needed for the move: a const capture would be copied, sharing its data, and the
    // wipe in checkNow() would then detach and leave the captured bytes as they were.
    QFuture<bool> checking = QtConcurrent::run([bytes = std::move(bytes), user]() mutable { return checkNow(std::move(bytes), user); });
    const bool ok = co_await checking;
    co_return ok;
}

} // namespace qh::platform::os
