#include "app/shop/checkout/payment_methods_view.h"

#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shop/checkout/payment_method_tile.h"

#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

PaymentMethodsView::PaymentMethodsView(std::shared_ptr<const AppLocalizations> texts,
                                       std::function<void(const QString&)> onChosen, PromoSection::Actions promoActions,
                                       QWidget* parent)
    : QWidget(parent), onChosen_(std::move(onChosen)) {
    setObjectName(QStringLiteral("payment-methods"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    list_ = new QWidget(this);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(list_);
    promo_ = new PromoSection(std::move(texts), std::move(promoActions), this);
    column_->addWidget(promo_);
    column_->addStretch(1);
    restyle();
}

PaymentMethodTile* PaymentMethodsView::tile(const QString& id) const {
    for (PaymentMethodTile* t : tiles_)
        if (t->spec().id == id) return t;
    return nullptr;
}

void PaymentMethodsView::setTiles(std::vector<PaymentMethodTileSpec> specs, const std::optional<QString>& selected) {
    bool same = specs.size() == tiles_.size();
    for (std::size_t i = 0; same && i < specs.size(); ++i) same = tiles_[i]->spec().id == specs[i].id;
    if (!same) {
        for (PaymentMethodTile* t : tiles_) delete t;
        tiles_.clear();
        for (PaymentMethodTileSpec& spec : specs) {
            const bool chosen = selected == spec.id;
            auto* t = new PaymentMethodTile(std::move(spec), chosen, onChosen_, list_);
            listLayout_->addWidget(t);
            t->show();
            tiles_.push_back(t);
        }
        list_->setVisible(!tiles_.empty());
        return;
    }
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const bool chosen = selected == specs[i].id;
        tiles_[i]->setSpec(std::move(specs[i]));
        tiles_[i]->setSelected(chosen);
    }
}

void PaymentMethodsView::setPromo(const PromoSection::State& state) { promo_->setState(state); }

bool PaymentMethodsView::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void PaymentMethodsView::restyle() {
    listLayout_->setSpacing(qRound(RM::scaled(10)));
    column_->setSpacing(qRound(RM::scaled(16)));
}

}  // namespace nimbara
