/*
 * Builds the country list from a compact table, picks a starting country from the platform's
 * locale, and joins calling code and typed text into one number. The number is never stored:
 * number() works it out from the country and the national text, so the setters compare it before
 * and after a change to decide whether to signal it. The list is built once and shared by every
 * form, and the search filters it anew at each read.
 */
#include "features/auth/screens/phone_number_form.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <algorithm>

namespace qh {

namespace {

// ISO code and calling code of every country and territory with a number plan of its own.
constexpr const char *kDialCodes =
    "AD:376 AE:971 AF:93 AG:1 AI:1 AL:355 AM:374 AO:244 AR:54 AS:1 AT:43 AU:61 AW:297 AX:358 AZ:994 "
    "BA:387 BB:1 BD:880 BE:32 BF:226 BG:359 BH:973 BI:257 BJ:229 BL:590 BM:1 BN:673 BO:591 BQ:599 BR:55 "
    "BS:1 BT:975 BW:267 BY:375 BZ:501 CA:1 CC:61 CD:243 CF:236 CG:242 CH:41 CI:225 CK:682 CL:56 CM:237 "
    "CN:86 CO:57 CR:506 CU:53 CV:238 CW:599 CX:61 CY:357 CZ:420 DE:49 DJ:253 DK:45 DM:1 DO:1 DZ:213 "
    "EC:593 EE:372 EG:20 EH:212 ER:291 ES:34 ET:251 FI:358 FJ:679 FK:500 FM:691 FO:298 FR:33 GA:241 "
    "GB:44 GD:1 GE:995 GF:594 GG:44 GH:233 GI:350 GL:299 GM:220 GN:224 GP:590 GQ:240 GR:30 GT:502 GU:1 "
    "GW:245 GY:592 HK:852 HN:504 HR:385 HT:509 HU:36 ID:62 IE:353 IL:972 IM:44 IN:91 IO:246 IQ:964 "
    "IR:98 IS:354 IT:39 JE:44 JM:1 JO:962 JP:81 KE:254 KG:996 KH:855 KI:686 KM:269 KN:1 KP:850 KR:82 "
    "KW:965 KY:1 KZ:7 LA:856 LB:961 LC:1 LI:423 LK:94 LR:231 LS:266 LT:370 LU:352 LV:371 LY:218 MA:212 "
    "MC:377 MD:373 ME:382 MF:590 MG:261 MH:692 MK:389 ML:223 MM:95 MN:976 MO:853 MP:1 MQ:596 MR:222 "
    "MS:1 MT:356 MU:230 MV:960 MW:265 MX:52 MY:60 MZ:258 NA:264 NC:687 NE:227 NF:672 NG:234 NI:505 "
    "NL:31 NO:47 NP:977 NR:674 NU:683 NZ:64 OM:968 PA:507 PE:51 PF:689 PG:675 PH:63 PK:92 PL:48 PM:508 "
    "PR:1 PS:970 PT:351 PW:680 PY:595 QA:974 RE:262 RO:40 RS:381 RU:7 RW:250 SA:966 SB:677 SC:248 "
    "SD:249 SE:46 SG:65 SH:290 SI:386 SJ:47 SK:421 SL:232 SM:378 SN:221 SO:252 SR:597 SS:211 ST:239 "
    "SV:503 SX:1 SY:963 SZ:268 TC:1 TD:235 TG:228 TH:66 TJ:992 TK:690 TL:670 TM:993 TN:216 TO:676 "
    "TR:90 TT:1 TV:688 TW:886 TZ:255 UA:380 UG:256 US:1 UY:598 UZ:998 VA:39 VC:1 VE:58 VG:1 VI:1 "
    "VN:84 VU:678 WF:681 WS:685 XK:383 YE:967 YT:262 ZA:27 ZM:260 ZW:263";

QList<PhoneNumberForm::Country> buildCountries() {
    QList<PhoneNumberForm::Country> out;
    // Each entry splits at the colon: "AD:376" gives code "AD" and dial "376".
    for (const QString &pair : QString::fromLatin1(kDialCodes).split(u' ', Qt::SkipEmptyParts)) {
        const QString code = pair.section(u':', 0, 0);
        const QLocale::Territory territory = QLocale::codeToTerritory(code);
        // A code QLocale does not know keeps its two letters as its name, so the row still has
        // something to show.
        QString name = territory == QLocale::AnyTerritory ? code : QLocale::territoryToString(territory);
        if (code == QLatin1String("XK")) name = QStringLiteral("Kosovo");
        out.append({code, pair.section(u':', 1, 1), name});
    }
    // countries() walks the list in order and does not sort again, so this order is the one the
    // picker shows.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return out;
}

} // namespace

const QList<PhoneNumberForm::Country> &PhoneNumberForm::allCountries() {
    // Built on the first call and unchanged afterwards, which is why countryFor() can hand out
    // pointers into it.
    static const QList<Country> countries = buildCountries();
    return countries;
}

const PhoneNumberForm::Country *PhoneNumberForm::countryFor(const QString &code) {
    const QString upper = code.toUpper();
    for (const Country &c : allCountries())
        if (c.code == upper) return &c;
    return nullptr;
}

QString PhoneNumberForm::detectInitialCountry(const QString &localeName) {
    const QStringList parts = localeName.split(u'_');
    // "zh_Hans_CN" gives "CN", while "en" and "en_" fall through to "US". The part is not checked
    // against the table: "es_419" gives "419".
    if (parts.size() >= 2 && !parts.last().isEmpty()) return parts.last().toUpper();
    return QStringLiteral("US");
}

QString PhoneNumberForm::platformLocaleName() {
    // The raw name: QLocale would turn "zh_Hans_CN" into "zh_CN".
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString name;
    // The first variable that is not empty wins, in the order in which POSIX ranks them for
    // messages.
    for (const char *key : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = env.value(QString::fromLatin1(key));
        if (!name.isEmpty()) break;
    }
    // The cut comes before the comparison below, so "C.UTF-8" becomes "C" and also falls back to
    // the system locale.
    name = name.section(u'.', 0, 0).section(u'@', 0, 0);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) name = QLocale::system().name();
    return name;
}

QString PhoneNumberForm::normalise(const QString &text) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') digits.append(c);
    // Text without digits gives a bare "+". A leading zero stays: dial "44" with "020 7946"
    // becomes "+440207946".
    return u'+' + digits;
}

bool PhoneNumberForm::isAcceptable(const QString &number) {
    if (number.isEmpty()) return false;
    qsizetype digits = 0;
    for (const QChar c : number) digits += c >= u'0' && c <= u'9';
    // The calling code's digits count too: "+4420" has four and fails, and a bare "+" has none.
    return digits >= 7 && digits <= 15;
}

PhoneNumberForm::PhoneNumberForm(QObject *parent) : QObject(parent) {
    const Country *start = countryFor(detectInitialCountry(platformLocaleName()));
    // A locale part such as "419" finds no country. "US" is in the table, so the second lookup can
    // be dereferenced; removing that entry would break this.
    _country = start ? *start : *countryFor(QStringLiteral("US"));
}

void PhoneNumberForm::setCountryCode(const QString &code) {
    const Country *country = countryFor(code);
    if (!country || country->code == _country.code) return;
    const QString before = number();
    _country = *country;
    emit countryChanged();
    // Countries can share a calling code: from US to CA the country changes but the number keeps
    // its "+1", so numberChanged stays silent.
    if (number() != before) emit numberChanged();
}

void PhoneNumberForm::setNationalNumber(const QString &text) {
    if (text == _national) return;
    const QString before = number();
    _national = text;
    emit nationalNumberChanged();
    // Typing a space or a dash changes the text but not the digits, so the number is not
    // signalled.
    if (number() != before) emit numberChanged();
}

void PhoneNumberForm::setSearch(const QString &text) {
    if (text == _search) return;
    _search = text;
    emit searchChanged();
}

QVariantList PhoneNumberForm::countries() const {
    const QString needle = _search.trimmed();
    const QString digits = needle.startsWith(u'+') ? needle.mid(1) : needle;
    QVariantList rows;
    for (const Country &c : allCountries()) {
        // An ISO code must match whole, a name anywhere and a calling code from its start. "+44"
        // is searched as "44" and finds GB, GG, IM and JE. The check on empty digits matters for a
        // lone "+", since every string starts with the empty one.
        const bool match = needle.isEmpty() || c.name.contains(needle, Qt::CaseInsensitive) ||
                           c.code.compare(needle, Qt::CaseInsensitive) == 0 || (!digits.isEmpty() && c.dial.startsWith(digits));
        if (match)
            rows << QVariantMap{{QStringLiteral("code"), c.code}, {QStringLiteral("dial"), c.dial}, {QStringLiteral("name"), c.name}};
    }
    return rows;
}

} // namespace qh
