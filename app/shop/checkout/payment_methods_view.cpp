/*
 * Stacks the payment tiles above the promo section and keeps the tiles in step with the contents
 * it is given. A tap goes straight from the tile to onChosen_; this view changes the marks only in
 * setTiles(). That method updates the tiles in place when the ids match and rebuilds them
 * otherwise.
 */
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
    // Takes up spare height, so tiles and promo box stay at the top.
    column_->addStretch(1);
    restyle();
}

// Returns the first match, or null when no tile has the id.
PaymentMethodTile* PaymentMethodsView::tile(const QString& id) const {
    for (PaymentMethodTile* t : tiles_)
        if (t->content().id == id) return t;
    return nullptr;
}

void PaymentMethodsView::setTiles(std::vector<PaymentMethodTileContent> contents, const std::optional<QString>& selected) {
    // Order counts: the same ids in another order cause a rebuild. Equal sizes also keep the index
    // below within tiles_.
    bool same = contents.size() == tiles_.size();
    for (std::size_t i = 0; same && i < contents.size(); ++i) same = tiles_[i]->content().id == contents[i].id;
    if (!same) {
        // Deleting a tile also removes it from listLayout_.
        for (PaymentMethodTile* t : tiles_) delete t;
        tiles_.clear();
        for (PaymentMethodTileContent& content : contents) {
            const bool chosen = selected == content.id;
            auto* t = new PaymentMethodTile(std::move(content), chosen, onChosen_, list_);
            listLayout_->addWidget(t);
            t->show();
            tiles_.push_back(t);
        }
        // A hidden list takes no spacing above the promo box.
        list_->setVisible(!tiles_.empty());
        return;
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // Compared before the content is moved from. With no selection this is false for each
        // tile.
        const bool chosen = selected == contents[i].id;
        tiles_[i]->setContent(std::move(contents[i]));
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
