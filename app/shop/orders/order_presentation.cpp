/*
 * Turns raw order maps and the plan list into the titles, amounts, ages, status labels, colours
 * and icons the orders screen shows. An order is joined to its plan by comparing the text form of
 * its "product_id" with that of the plan's "id"; when no plan matches, the order's own "price" and
 * "product_name" stand in. Fields are read through valueAt, which treats a missing key and a JSON
 * null alike. Nothing is kept between calls.
 */
#include "app/shop/orders/order_presentation.h"

#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/locale/time_ago_text.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shop/plans/product_helper.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>

namespace nimbara {

namespace {

// The pointer leads into `map`, so it may be used only while that map lives and stays unchanged.
const Json* valueAt(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto found = map.find(key);
    return found == map.end() || found->is_null() ? nullptr : &*found;
}

std::optional<QString> idText(const Json& map, const char* key) {
    const Json* value = valueAt(map, key);
    if (!value) return std::nullopt;
    return fields::textForm(*value);
}

double numberOr(const Json* value, double fallback) {
    return value && value->is_number() ? value->get<double>() : fallback;
}

}  // namespace

// Order::parse throws on a map it cannot read; turning that into nullopt lets one bad order be
// skipped without stopping the whole list.
std::optional<Order> OrderPresentation::tryParseOrder(const Json& order) {
    if (!order.is_object() || order.empty()) return std::nullopt;
    try {
        return Order::parse(order);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Three outcomes: nullopt without an id, an empty object when no plan matches, else a copy of the
// first match. Callers therefore test both `plan` and `!plan->empty()`. A plan without an id
// cannot match, since `id` holds a value by then.
std::optional<Json> OrderPresentation::findPlanById(const Json& plans, const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    if (plans.is_array())
        for (const Json& plan : plans)
            if (idText(plan, "id") == id) return plan;
    return Json::object();
}

// Only an integer "amount" counts as the quantity, anything else means 1. A plan priced 1999 with
// amount 3 gives 5997 cents. Once a plan is found its price decides alone: without a numeric price
// the result is 0.
double OrderPresentation::orderAmount(const Json& order, const Json& plans) {
    const Json* amount = valueAt(order, "amount");
    const double quantity = amount && amount->is_number_integer() ? double(amount->get<qint64>()) : 1.0;
    const std::optional<Json> plan = findPlanById(plans, idText(order, "product_id"));
    if (plan && !plan->empty()) return numberOr(valueAt(*plan, "price"), 0.0) * quantity;
    if (const Json* price = valueAt(order, "price"); price && price->is_number()) return price->get<double>() * quantity;
    return 0;
}

// The status goes through parseStatus, so "complete" and "Completed" are summed as well, while
// entries without a status text are left out.
double OrderPresentation::totalSpent(const Json& orders, const Json& plans) {
    double total = 0;
    if (!orders.is_array()) return total;
    for (const Json& order : orders) {
        const Json* status = valueAt(order, "status");
        if (status && status->is_string() && parseStatus(QString::fromStdString(status->get<std::string>())) == Status::completed)
            total += orderAmount(order, plans);
    }
    return total;
}

// A non-empty name wins; a nameless plan is recognised only by the period 730, and otherwise the
// title is empty.
QString OrderPresentation::planTitle(const AppLocalizations& texts, const Json& plan) {
    if (!plan.is_object() || plan.empty()) return {};
    if (const Json* name = valueAt(plan, "name")) {
        const QString text = fields::textForm(*name);
        if (!text.isEmpty()) return ProductHelper::getProductName(texts, text);
    }
    if (numberOr(valueAt(plan, "period"), 0) == 730) return ProductHelper::getProductName(texts, QStringLiteral("2 Year"));
    return {};
}

QString OrderPresentation::orderTitle(const AppLocalizations& texts, const Json& order, const Json& plans) {
    const std::optional<Json> plan = findPlanById(plans, idText(order, "product_id"));
    if (plan && !plan->empty()) return planTitle(texts, *plan);
    if (const std::optional<QString> name = idText(order, "product_name")) return ProductHelper::getProductName(texts, *name);
    return {};
}

// Ages are whole elapsed units, not calendar days: 47 hours divide to 1 day and read "Yesterday",
// 150 minutes to "2 hours ago". From 7 days on the UTC date is written without padding, such as
// 5/3/2024.
QString OrderPresentation::orderTimeAgo(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return {};
    const QDateTime utc = time->toUTC();
    const qint64 micros = timeSince(utc).count();
    const qint64 days = micros / 86'400'000'000LL;
    if (days == 0) {
        const qint64 hours = micros / 3'600'000'000LL;
        if (hours != 0) return QString::number(hours) + QStringLiteral(" hours ago");
        const qint64 minutes = micros / 60'000'000LL;
        if (minutes != 0) return QString::number(minutes) + QStringLiteral(" min ago");
        return QStringLiteral("Just now");
    }
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) return QString::number(days) + QStringLiteral(" days ago");
    const QDate date = utc.date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// Weeks, months and years become a UTC date, as in the overload above; the smaller units go to the
// catalogue.
QString OrderPresentation::orderTimeAgo(const std::optional<QDateTime>& time, const AppLocalizations& texts) {
    if (!time || !time->isValid()) return {};
    const TimeAgo ago = timeAgo(*time);
    switch (ago.unit) {
    case TimeAgo::Unit::weeks:
    case TimeAgo::Unit::months:
    case TimeAgo::Unit::years: {
        const QDate date = time->toUTC().date();
        return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
    }
    default: return timeAgoText(ago, texts);
    }
}

OrderPresentation::Status OrderPresentation::parseStatus(const QString& text) {
    const QString key = text.toLower();
    if (key == QLatin1String("completed") || key == QLatin1String("complete")) return Status::completed;
    if (key == QLatin1String("refunded")) return Status::refunded;
    if (key == QLatin1String("cancelled") || key == QLatin1String("canceled")) return Status::cancelled;
    return Status::pending;
}

QString OrderPresentation::statusLabel(const AppLocalizations& texts, const QString& status) {
    switch (parseStatus(status)) {
    case Status::completed: return texts.orderStatusCompleted();
    case Status::refunded: return texts.orderStatusRefunded();
    case Status::cancelled: return texts.orderStatusCancelled();
    case Status::pending: break;
    }
    return texts.orderStatusPending();
}

// Compares the word itself instead of using parseStatus, so an unknown status, though labelled
// pending, takes `fallback` and not orange.
QColor OrderPresentation::statusColor(const QString& status, const QColor& fallback) {
    const QString key = status.toLower();
    if (key == QLatin1String("completed")) return QColor::fromRgba(0xFF4CAF50);
    if (key == QLatin1String("pending")) return QColor::fromRgba(0xFFFF9800);
    return fallback;
}

IconGlyph OrderPresentation::statusIcon(const QString& status) {
    const QString key = status.toLower();
    if (key == QLatin1String("completed")) return AppIcons::successIcon;
    if (key == QLatin1String("pending")) return AppIcons::membershipTrialIcon;
    return AppIcons::infoIcon;
}

// An exact, case-sensitive comparison, unlike parseStatus: "Pending" is not counted for "pending".
int OrderPresentation::countWithStatus(const Json& orders, const char* status) {
    int count = 0;
    if (!orders.is_array()) return count;
    for (const Json& order : orders) {
        const Json* value = valueAt(order, "status");
        if (value && value->is_string() && value->get<std::string>() == status) ++count;
    }
    return count;
}

}  // namespace nimbara
