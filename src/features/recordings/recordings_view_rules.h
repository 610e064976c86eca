#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// What the recordings views show for a value: chip texts and colours, the footer, the tabs'
// badges, the language table. QML reads it; the decisions are tested here.
class RecordingsViewRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static constexpr const char *Danger = "#D64545";
    Q_INVOKABLE static QColor dangerColor() { return QColor(QLatin1String(Danger)); }

    // The transcript chip of a status wire name ("none", "processing", "done", "failed").
    Q_INVOKABLE static QString chipText(const QString &status);
    Q_INVOKABLE static QColor chipColor(const QString &status);
    Q_INVOKABLE static QString chipIcon(const QString &status);
    // "That's everything · 12 recordings", "… · 1 recording".
    Q_INVOKABLE static QString footerText(int count);
    Q_INVOKABLE static QString footerLabel(int count) {
        return QString::number(count) + (count == 1 ? QStringLiteral(" recording") : QStringLiteral(" recordings"));
    }
    // Every language a segment can be transcribed in, {code, label}, in table order.
    Q_INVOKABLE static QVariantList languages();
    Q_INVOKABLE static int languageIndex(const QString &code);
    static inline const QString VideoNotice =
        QStringLiteral("Recording video needs the phone app — on this computer, open the Studio on the web.");
    Q_INVOKABLE static QString videoNotice() { return VideoNotice; }
};

} // namespace qh
