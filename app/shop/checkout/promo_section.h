#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace nimbara {

class AppLocalizations;
class FooterButton;
class IconView;
class TextLabel;

// The promo code box under the payment methods: an entry field (eight letters or
// digits, upper case) with "Apply", or, once a code is applied, the applied code with
// "Remove" and the cashback it brings.
class PromoSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 8;

    struct State {
        std::optional<QString> appliedCode;
        std::optional<int> discountPercent;
        std::optional<QString> error;
        bool busy = false;
        QString text;  // the field's text
    };
    struct Actions {
        std::function<void(const QString&)> textChanged;
        std::function<void()> apply;
        std::function<void()> remove;
    };

    PromoSection(std::shared_ptr<const AppLocalizations> texts, Actions actions, QWidget* parent = nullptr);

    void setState(const State& state);
    QLineEdit* field() const { return field_; }
    FooterButton* applyButton() const { return apply_; }
    QToolButton* removeButton() const { return remove_; }
    QString appliedText() const;
    QString cashbackText() const;
    bool isApplied() const { return state_.appliedCode.has_value(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    std::shared_ptr<const AppLocalizations> texts_;
    Actions actions_;
    State state_;
    IconView* tag_;
    TextLabel* title_;
    QWidget* entryRow_;
    QLineEdit* field_;
    FooterButton* apply_;
    TextLabel* error_;
    QWidget* appliedRow_;
    TextLabel* applied_;
    QToolButton* remove_;
    TextLabel* cashback_;
};

}  // namespace nimbara
