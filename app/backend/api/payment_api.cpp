/*
 * Starts and confirms payments as session requests marked once(), because a repeat could act on
 * the same payment twice. Both answer the data as a map.
 */
#include "app/backend/api/payment_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<Json>> PaymentApi::create(const QString& orderId, const QString& method,
                                                  const std::optional<QString>& token,
                                                  const std::optional<QString>& promoCode) const {
    Json body = Json::object();
    body["id"] = orderId.toStdString();
    body["method"] = method.toStdString();
    // A token that is set but empty is still sent, while an empty promo code is left out like a
    // missing one.
    if (token) body["token"] = token->toStdString();
    if (promoCode && !promoCode->isEmpty()) body["promo_code"] = promoCode->toStdString();
    return send<Json>("POST", QStringLiteral("/payment"), &answers::rawMap,
                      Send::session().once().withBody(std::move(body)));
}

QCoro::Task<ApiResponse<Json>> PaymentApi::confirm(qint64 paymentId) const {
    // The number becomes plain decimal digits: 42 gives /confirm/payment/42.
    return send<Json>("PUT", ApiPath(QStringLiteral("/confirm/payment")).param(QString::number(paymentId)),
                      &answers::rawMap, Send::session().once());
}

}  // namespace nimbara
