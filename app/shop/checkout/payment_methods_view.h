#pragma once

#include "app/shop/checkout/payment_method_styles.h"
#include "app/shop/checkout/promo_section.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nimbara {

class PaymentMethodTile;

// The body of the method stage: the order's payment methods as tiles, then the promo
// code box. Tiles are kept while the list of methods stays the same, so a change of
// choice animates.
class PaymentMethodsView : public QWidget {
    Q_OBJECT
public:
    PaymentMethodsView(std::shared_ptr<const AppLocalizations> texts, std::function<void(const QString&)> onChosen,
                       PromoSection::Actions promoActions, QWidget* parent = nullptr);

    void setTiles(std::vector<PaymentMethodTileContent> tiles, const std::optional<QString>& selected);
    void setPromo(const PromoSection::State& state);

    const std::vector<PaymentMethodTile*>& tiles() const { return tiles_; }
    PaymentMethodTile* tile(const QString& id) const;
    PromoSection* promo() const { return promo_; }

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    std::function<void(const QString&)> onChosen_;
    QVBoxLayout* column_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<PaymentMethodTile*> tiles_;
    PromoSection* promo_;
};

}  // namespace nimbara
