#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The settings pickers' filter: a long list (a model endpoint may offer hundreds of models)
// gets a field, and typing narrows the rows.
class SettingsOptionFilter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static constexpr int FieldFrom = 9;

    // Whether a list of `count` rows shows the field.
    Q_INVOKABLE static bool showsField(int count) { return count >= FieldFrom; }
    // The rows ({id, title, subtitle, …}) holding every word of `query` in their title,
    // subtitle or id, case aside, in their order; all of them for a blank query.
    Q_INVOKABLE static QVariantList filtered(const QVariantList &options, const QString &query);
};

} // namespace qh
