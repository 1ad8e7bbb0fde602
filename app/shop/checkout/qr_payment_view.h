#pragma once

#include <QString>
#include <QWidget>

namespace nimbara {

class IconView;
class LoadingSpinner;
class PaintedView;
class TextLabel;

// The payment page as a QR code for the payer's phone: the code on a white panel,
// how to scan it, the cashback an applied code brings (when there is one), and that
// the payment is awaited.
class QrPaymentView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCodeSide = 180;

    explicit QrPaymentView(QWidget* parent = nullptr);

    // `cashback` empty: no cashback note.
    void setContent(const QString& address, const QString& instruction, const QString& cashback, const QString& waiting);
    QString address() const { return address_; }
    QString instruction() const;
    QString cashback() const;
    // The drawn code, for reading it back.
    QWidget* codeView() const;

protected:
    bool event(QEvent* event) override;

private:
    class Panel;
    void restyle();

    QString address_;
    Panel* panel_;
    PaintedView* code_;
    TextLabel* instruction_;
    Panel* cashbackPanel_;
    IconView* gift_;
    TextLabel* cashback_;
    LoadingSpinner* spinner_;
    TextLabel* waiting_;
};

}  // namespace nimbara
