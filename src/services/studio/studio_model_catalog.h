#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// A model that could run on one of the person's own computers.
struct LocalModelInfo {
    QString nodeName;
    bool ready = false;
    std::optional<QString> missing;
};

struct StudioModelTier {
    double durationSec = 0;
    double credits = 0;
};

// One model of the website's catalogue, with its prices in credits.
struct StudioModel {
    QString id;
    QString label;
    QString category;
    QString description;
    QString priceLabel;
    QStringList resolutions;
    QList<double> durations;
    QMap<QString, double> perSecondByResolution;
    QMap<QString, double> resolutionPricing;
    QList<StudioModelTier> tiers;
    std::optional<double> flat;
    std::optional<double> perSecond;
    QMap<QString, double> pricePerSec;
    QMap<QString, double> pricePerSecWithVideoRef;
    std::optional<LocalModelInfo> local;

    static StudioModel fromJson(const Json &entry);
};

// The models the person can pick for each kind of work, by category.
class StudioModelCatalog {
public:
    // Category keys in display order, with their display names.
    static const QList<std::pair<QString, QString>> &categories();

    QMap<QString, QList<StudioModel>> byCategory;
    QMap<QString, QString> defaults;

    // The catalogue from the website, or none on any failure.
    static QCoro::Task<std::optional<StudioModelCatalog>> fetch();
    static StudioModelCatalog parse(const Json &response);
    std::optional<StudioModel> find(const QString &category, const QString &id) const;

    static QString n(double value);
    static QString optionText(const StudioModel &model);
    static QString resolutionPriceLabel(const StudioModel &model, const QString &resolution);
    static QString videoCostHint(const std::optional<StudioModel> &model, QString resolution);
};

} // namespace qh
