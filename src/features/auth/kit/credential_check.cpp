/*
 * Checks an e-mail address and a password length locally, without sending anything. isValidEmail
 * splits the address into a local part and a domain, and each side has its own rules; problem()
 * tests the address first and the password second.
 */
#include "features/auth/kit/credential_check.h"

#include <QHostAddress>

namespace qh {

namespace {

bool isAtomChar(QChar c) {
    // This tests single UTF-16 units, so both halves of a character such as an emoji pass.
    if (c.unicode() >= 0x80) return true;
    if (c.isLetterOrNumber()) return true;
    return QStringLiteral("!#$%&'*+-/=?^_`{|}~").contains(c);
}

bool isDotAtom(const QString &text) {
    if (text.isEmpty()) return false;
    for (const QString &atom : text.split(u'.')) {
        // The split keeps empty pieces, so "a..b", ".a" and "a." all fail here.
        if (atom.isEmpty()) return false;
        for (QChar c : atom)
            if (!isAtomChar(c)) return false;
    }
    return true;
}

// The quoted local part starting at 0; the index just past its closing quote, or -1.
qsizetype quotedEnd(const QString &text) {
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            // A backslash takes the next unit with it, so an escaped quote does not end the
            // string.
            if (++i >= text.size()) return -1;
            continue;
        }
        if (c == u'"') return i + 1;
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return -1;
    }
    return -1;
}

bool isLabel(const QString &label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-')) return false;
    for (QChar c : label)
        if (!(c.unicode() >= 0x80 || (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'-')) return false;
    return true;
}

bool isDomain(const QString &domain) {
    if (domain.startsWith(u'[') && domain.endsWith(u']')) {
        const QString literal = domain.mid(1, domain.size() - 2);
        if (literal.startsWith(QLatin1String("IPv6:"), Qt::CaseInsensitive)) {
            QHostAddress address;
            // setAddress also accepts IPv4 text, hence the protocol test.
            return address.setAddress(literal.mid(5)) && address.protocol() == QAbstractSocket::IPv6Protocol;
        }
        const QStringList parts = literal.split(u'.');
        if (parts.size() != 4) return false;
        for (const QString &part : parts) {
            bool ok = false;
            const int n = part.toInt(&ok);
            // toInt accepts a sign, so "+12" is stopped by the first-digit test.
            if (!ok || part.isEmpty() || part.size() > 3 || n < 0 || n > 255 || !part.at(0).isDigit()) return false;
        }
        return true;
    }
    const QStringList labels = domain.split(u'.');
    if (labels.size() < 2) return false;
    for (const QString &label : labels)
        if (!isLabel(label)) return false;
    const QString &last = labels.last();
    bool allDigits = true;
    for (QChar c : last) allDigits = allDigits && c.unicode() < 0x80 && c.isDigit();
    return !allDigits;
}

} // namespace

bool CredentialCheck::isValidEmail(const QString &address) {
    if (address.isEmpty() || address.size() > 254) return false;
    QString local;
    QString domain;
    if (address.startsWith(u'"')) {
        const qsizetype end = quotedEnd(address);
        // For "a b"@x.org, quotes included, end is 5, exactly where the "@" must stand.
        if (end < 0 || end >= address.size() || address.at(end) != u'@') return false;
        local = address.left(end);
        domain = address.mid(end + 1);
    } else {
        const qsizetype at = address.indexOf(u'@');
        // Covers no "@" (-1), an empty local part (0) and a second "@".
        if (at <= 0 || address.indexOf(u'@', at + 1) >= 0) return false;
        local = address.left(at);
        domain = address.mid(at + 1);
        if (!isDotAtom(local)) return false;
    }
    return local.size() <= 64 && isDomain(domain);
}

std::optional<QString> CredentialCheck::problem(const QString &email, const QString &password) {
    if (!isValidEmail(email)) return QStringLiteral("please_enter_a_valid_email");
    if (password.size() < MinPasswordLength) return QStringLiteral("password_must_contain_more_than_7_characters");
    return std::nullopt;
}

} // namespace qh
