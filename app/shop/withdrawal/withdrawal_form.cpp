/*
 * Shows the withdrawal sheet: a header, the currency picker and a body that rebuild() makes anew
 * for the chosen currency. A pick in the list runs choose(), which rebuilds the inputs; the button
 * runs pressWithdraw() and then submit(), which validates them and awaits the caller's action.
 * inputs_, errors_, note_ and button_ point into the current body and are replaced with it.
 * Styling is kept apart from building: restyle() finds most widgets by object name. The currency
 * list is a child of the window, so the form has to close and delete it itself.
 */
#include "app/shop/withdrawal/withdrawal_form.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/plans/format_money.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kCloseIcon{IconStyle::solid, 0xF00D};  // x mark

// Scales a design length and rounds it to whole pixels, as margins, fixed heights and style sheets
// need integers.
int px(double design) { return qRound(RM::scaled(design)); }

std::shared_ptr<const AppLocalizations> textsFor(const QWidget* view) { return AppLocalizations::ofOrEnglish(view); }

// A tinted, rounded panel of the body (summary, instruction, notes, coming soon).
class Panel : public QFrame {
public:
    // The object name is more than a label: restyle() picks the panel's colours by it, and colours
    // the icons inside by it too.
    Panel(const QString& name, QWidget* parent = nullptr) : QFrame(parent) { setObjectName(name); }
    void setColors(const QColor& fill, const QColor& border) {
        fill_ = fill;
        border_ = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An invalid or fully transparent border colour means no outline, which the instruction
        // panel uses.
        p.setPen(border_.isValid() && border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
        p.setBrush(fill_);
        const double r = RM::scaled(12);
        // The half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and isn't
        // cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }

private:
    QColor fill_;
    QColor border_;
};

// Sets no font or colour. The name is what WithdrawalForm::restyle() looks for, so a new name
// needs its own line there, except for an Entry's labels, which the Entry styles.
TextLabel* label(const QString& text, const QString& name, QWidget* parent, bool wrap = true) {
    auto* l = new TextLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(wrap);
    return l;
}

}  // namespace

// The picker's box: the selected row, cut with an ellipsis, and a drop-down arrow.
class WithdrawalForm::Box : public QAbstractButton {
public:
    explicit Box(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("withdrawal-currency-box"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        text_ = new ElidedLabel(QString(), this);
        text_->setObjectName(QStringLiteral("withdrawal-currency-text"));
        arrow_ = new IconView(AppIcons::chevronDownIcon, 14, this);
        row->addWidget(text_, 1);
        row->addWidget(arrow_);
    }
    void set(const QString& text) { text_->setText(text); }
    QString text() const { return text_->text(); }
    void restyle() {
        const AppTheme& theme = AppTheme::of(this);
        layout()->setContentsMargins(px(14), px(12), px(14), px(12));
        text_->setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15), QFont::DemiBold));
        text_->setColor(theme.onSurface);
        arrow_->setIconSize(RM::iconSize(14));
        arrow_->setColor(theme.onSurfaceVariant);
        update();
    }
    // Changes the look only, an upturned arrow and a highlighted outline; setPickerOpen() creates
    // and removes the list.
    void setOpen(bool open) {
        open_ = open;
        arrow_->setTurns(open ? 0.5 : 0);
        update();
    }
    // Taken from the row's layout, so margins and fonts set in restyle() change the box's height.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(open_ ? theme.primary : AppTheme::withOpacity(theme.outline, 0.6), 1));
        p.setBrush(AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.06 : 0.03));
        const double r = RM::scaled(10);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }

private:
    ElidedLabel* text_;
    IconView* arrow_;
    bool open_ = false;
};

// One input: its label above, the line, and a failed check's text under it.
class WithdrawalForm::Entry : public QWidget {
public:
    Entry(const QString& labelText, const QString& hint, Qt::InputMethodHints hints, const QString& name, QWidget* parent)
        : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        label_ = label(labelText, name + QStringLiteral("-label"), this);
        edit_ = new QLineEdit(this);
        edit_->setObjectName(name);
        edit_->setPlaceholderText(hint);
        edit_->setAccessibleName(labelText);
        // A hint for an on-screen keyboard only: what is typed is not filtered.
        edit_->setInputMethodHints(hints | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        edit_->setContextMenuPolicy(Qt::DefaultContextMenu);
        error_ = label(QString(), name + QStringLiteral("-error"), this);
        error_->hide();
        column->addWidget(label_);
        column->addWidget(edit_);
        column->addWidget(error_);
    }
    QLineEdit* edit() const { return edit_; }
    TextLabel* error() const { return error_; }
    // An empty optional clears and hides an earlier message. The visibility is set before
    // restyle() because the border colour is derived from it.
    void setError(const std::optional<QString>& text) {
        error_->setPlainText(text.value_or(QString()));
        error_->setVisible(text.has_value());
        restyle();
    }
    void restyle() {
        const AppTheme& theme = AppTheme::of(this);
        static_cast<QVBoxLayout*>(layout())->setSpacing(px(6));
        label_->setFont(theme.font(AppTheme::TextStyle::labelLarge, RM::fontSize(13), QFont::DemiBold));
        label_->setColor(theme.onSurfaceVariant);
        error_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
        error_->setColor(theme.error);
        edit_->setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15)));
        const QColor border = error_->isVisible() ? theme.error : AppTheme::withOpacity(theme.outline, 0.6);
        edit_->setMinimumHeight(px(46));
        // The focus rule comes with a 2 px border in the primary colour, so a focused input shows
        // that colour even while its error text is visible.
        edit_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: %2px; padding: 0 %3px;"
                                            " background: %4; color: %5; }"
                                            "QLineEdit:focus { border: 2px solid %6; }")
                                 .arg(border.name(QColor::HexArgb))
                                 .arg(px(10))
                                 .arg(px(12))
                                 .arg(AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.06 : 0.03).name(QColor::HexArgb))
                                 .arg(theme.onSurface.name(QColor::HexArgb))
                                 .arg(theme.primary.name(QColor::HexArgb)));
    }

protected:
    bool event(QEvent* e) override {
        // Entries follow a theme or size change on their own here; the form's restyle() doesn't
        // touch them.
        if (isRestyleEvent(e)) restyle();
        return QWidget::event(e);
    }

private:
    TextLabel* label_;
    QLineEdit* edit_;
    TextLabel* error_;
};

// terms_ is built from the member and not from the parameter, which has been moved from by then.
// Members are initialised in declaration order, so payoutSettings_ has to be declared before
// terms_.
WithdrawalForm::WithdrawalForm(qint64 amount, Json payoutSettings, SubmitAction onSubmit, QWidget* parent)
    : QWidget(parent),
      amount_(amount),
      payoutSettings_(std::move(payoutSettings)),
      onSubmit_(std::move(onSubmit)),
      terms_(payoutSettings_),
      currencies_(WithdrawalCurrency::displayOrder()) {
    setObjectName(QStringLiteral("withdrawal-form"));
    // An index into currencies_, which the picker's rows follow too, so both must keep the same
    // order. It has to be set before rebuild() reads the selection.
    selected_ = terms_.initialSelection(currencies_);
    const auto texts = textsFor(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    auto* icon = new IconView(AppIcons::walletIcon, 22, header_);
    icon->setObjectName(QStringLiteral("withdrawal-header-icon"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = label(texts->withdrawFunds(), QStringLiteral("withdrawal-title"), header_);
    available_ = label(texts->availableBalanceLabel() + QStringLiteral(": ") + formatMoney(double(amount_)),
                       QStringLiteral("withdrawal-available"), header_);
    titles->addWidget(title_);
    titles->addWidget(available_);
    auto* closeButton = new QToolButton(header_);
    closeButton->setObjectName(QStringLiteral("withdrawal-close"));
    closeButton->setAutoRaise(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setAccessibleName(texts->closeButton());
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    headerRow->addWidget(icon, 0, Qt::AlignVCenter);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(closeButton, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("withdrawal-divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("withdrawal-body"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppScrollBehavior::apply(scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; setWidget() below hands it to the scroll area.
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    body_ = new QVBoxLayout(holder);
    body_->addWidget(label(texts->targetCurrency(), QStringLiteral("withdrawal-currency-label"), holder));
    box_ = new Box(holder);
    box_->setAccessibleName(texts->targetCurrency());
    connect(box_, &QAbstractButton::clicked, this, [this] { setPickerOpen(!isPickerOpen()); });
    body_->addWidget(box_);
    // Layout items so far: label 0, box 1, stretch 2. rebuild() inserts the body at index 2, which
    // pushes the stretch behind it, so spare height gathers at the bottom.
    body_->addStretch(1);
    scroll_->setWidget(holder);
    column->addWidget(scroll_, 1);
    // The list hangs below the box: scrolling the body takes the box away from it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { setPickerOpen(false); });

    // Needs box_ and body_, so it can't move above the code that creates them.
    rebuild();
    restyle();
}

WithdrawalForm::~WithdrawalForm() {
    // The list belongs to the window, so it would outlive the form and stay on screen if it were
    // not deleted here.
    if (list_) delete list_.data();
}

// Builds the form and shows it in a sheet over the context's window. The returned form belongs to
// the caller only as a pointer to watch: the callbacks below guard against its deletion, and
// callers should expect it to go as well.
WithdrawalForm* WithdrawalForm::present(QWidget* context, qint64 amount, const Json& payoutSettings,
                                        SubmitAction onSubmit) {
    // Comes before the constructor, which already sizes its layouts with scaled lengths.
    if (context) ResponsiveMetrics::init(context->window());
    auto* form = new WithdrawalForm(amount, payoutSettings, std::move(onSubmit));
    const QPointer<WithdrawalForm> guard(form);
    // The sheet asks for a height per window size: the form's own height at the available width,
    // capped at kMaxHeightFactor of the window. Beyond that cap the body scrolls. If the form is
    // gone, the cap alone is returned.
    ModalSheet* sheet = ModalSheet::present(context, form, [guard](QSize window) {
        const int most = qRound(window.height() * kMaxHeightFactor);
        return guard ? std::min(most, guard->heightForWidth(std::min(window.width(), ModalSheet::kMaxWidth))) : most;
    });
    // The form is the connection's context, so the link ends with it. The picker goes first
    // because it lies in the window and would not vanish with the sheet's content.
    connect(sheet, &ModalSheet::finished, form, [guard] {
        if (!guard) return;
        guard->setPickerOpen(false);
        emit guard->closed();
    });
    return form;
}

// Only asks the sheet to dismiss; closed() is emitted later from the sheet's finished signal,
// connected in present().
void WithdrawalForm::close() {
    setPickerOpen(false);
    if (ModalSheet* sheet = ModalSheet::of(this)) sheet->dismiss();
}

QSize WithdrawalForm::sizeHint() const { return {px(390), heightForWidth(px(390))}; }

bool WithdrawalForm::hasHeightForWidth() const { return true; }

int WithdrawalForm::heightForWidth(int width) const {
    // Wrapped texts make the body taller the narrower it is.
    QWidget* holder = scroll_->widget();
    const int body = holder && holder->layout() && holder->layout()->hasHeightForWidth()
                         ? holder->layout()->totalHeightForWidth(width)
                         : (holder ? holder->sizeHint().height() : 0);
    // The 1 is the divider's fixed height between header and body.
    return header_->sizeHint().height() + 1 + body;
}

// Switches to another currency and reports whether the code is in the list; an unknown code
// changes nothing. Choosing the current currency again also rebuilds, which empties the inputs
// other than the name.
bool WithdrawalForm::choose(const QString& code) {
    for (std::size_t i = 0; i < currencies_.size(); ++i) {
        if (currencies_[i].code != code) continue;
        setPickerOpen(false);
        // A new currency empties the bank details and the address; the name stays.
        if (inputs_[Field::name]) keptName_ = inputs_[Field::name]->text();
        selected_ = i;
        rebuild();
        return true;
    }
    return false;
}

QString WithdrawalForm::errorText(Field field) const {
    const TextLabel* error = errors_[field];
    // isHidden() asks for the label's own state, so an error is reported even while the form
    // itself isn't on screen.
    return error && !error->isHidden() ? error->plainText() : QString();
}

// Inputs the current currency lacks have a null pointer here and stay empty in the result.
WithdrawalEntries WithdrawalForm::entries() const {
    WithdrawalEntries e;
    for (int i = 0; i < WithdrawalEntries::fieldCount; ++i)
        if (inputs_[i]) e.values[i] = inputs_[i]->text();
    return e;
}

// Replaces the body below the picker with one for the selected currency. The name is read first,
// since deleting the old body deletes its input, and is put back once the new input exists.
void WithdrawalForm::rebuild() {
    const QString name = inputs_[Field::name] ? inputs_[Field::name]->text() : keptName_;
    // These point at widgets inside content_, so they are cleared before it is deleted; otherwise
    // entries() or setSubmitting() could reach freed widgets.
    inputs_.fill(nullptr);
    errors_.fill(nullptr);
    note_ = nullptr;
    button_ = nullptr;
    if (content_) {
        body_->removeWidget(content_);
        delete content_;
    }
    const WithdrawalCurrency& currency = selected();
    box_->set(currency.title());

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("withdrawal-content"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(16));
    // A closed currency gets a panel without inputs or button, so inputs_, note_ and button_ stay
    // null and the code using them has to test for that.
    if (!terms_.supports(currency.code)) {
        column->addWidget(buildComingSoon());
    } else {
        column->addWidget(buildSummary());
        column->addWidget(buildInstruction());
        column->addWidget(buildFields());
        auto* note = new Panel(QStringLiteral("withdrawal-complete-note"), content_);
        auto* noteRow = new QHBoxLayout(note);
        noteRow->addWidget(new IconView(AppIcons::successIcon, 16, note), 0, Qt::AlignTop);
        noteRow->addWidget(label(textsFor(this)->withdrawEntireBalanceNotice(), QStringLiteral("withdrawal-complete-text"), note), 1);
        // Starts hidden; afterLayout() at the end of this method decides whether it shows.
        note->hide();
        note_ = note;
        column->addWidget(note);
        // Guarded, as the button's callback holds no other tie to the form's lifetime.
        const QPointer<WithdrawalForm> self(this);
        button_ = new PrimaryButton(textsFor(this)->withdrawButton(), [self] {
            if (self) self->pressWithdraw();
        });
        button_->setObjectName(QStringLiteral("withdrawal-submit"));
        button_->setParent(content_);
        // The currency can be changed while a request is out, so the new button takes over the
        // busy state.
        button_->setBusy(submitting_);
        // A fee that takes the whole balance leaves nothing to send.
        button_->setEnabled(!terms_.feeConsumes(amount_));
        column->addWidget(button_);
    }
    if (inputs_[Field::name]) inputs_[Field::name]->setText(name);
    // Index 2 is right after the label and the box and before the stretch.
    body_->insertWidget(2, content_);
    // The new widgets have no fonts or colours of their own yet, so styling comes after they are
    // in place.
    restyle();
    afterLayout();
}

// Lays out the calculation from balance to payout. With 60000 cents, a fee of 200 and a rate of
// 0.97 the rows read A$600.00, "- A$2.00", "3%" and "≈ 580.06 AUD".
QWidget* WithdrawalForm::buildSummary() {
    const auto texts = textsFor(this);
    const WithdrawalCurrency& currency = selected();
    auto* panel = new Panel(QStringLiteral("withdrawal-summary"), content_);
    auto* column = new QVBoxLayout(panel);
    column->addWidget(label(texts->withdrawalSummaryTitle(), QStringLiteral("withdrawal-summary-title"), panel));
    // The value gets `name` and its caption `name` plus "-label", the pair restyle() styles
    // separately.
    auto row = [&](const QString& name, const QString& caption, const QString& value, QWidget* badge) {
        auto* line = new QHBoxLayout;
        line->addWidget(label(caption, name + QStringLiteral("-label"), panel, false));
        if (badge) line->addWidget(badge);
        line->addStretch(1);
        TextLabel* shown = label(value, name, panel, false);
        // Amounts read left to right in every language ("- A$2.00", "≈ 580.06 AUD").
        shown->setLayoutDirection(Qt::LeftToRight);
        line->addWidget(shown);
        column->addLayout(line);
    };
    row(QStringLiteral("withdrawal-balance"), texts->walletBalanceLabel(), formatMoney(double(amount_)), nullptr);
    row(QStringLiteral("withdrawal-fee"), texts->processingFeeLabel(),
        QStringLiteral("- ") + formatMoney(double(terms_.feeCents())), nullptr);
    auto* badge = label(currency.code, QStringLiteral("withdrawal-rate-badge"), panel, false);
    row(QStringLiteral("withdrawal-rate"), texts->conversionFeeLabel(),
        QString::number(terms_.conversionPercent(currency.code)) + u'%', badge);
    auto* divider = new QFrame(panel);
    divider->setObjectName(QStringLiteral("withdrawal-summary-divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    row(QStringLiteral("withdrawal-receive"), texts->youWillReceiveLabel(),
        QStringLiteral("≈ ") + QString::number(terms_.received(amount_, currency.code), 'f', 2) + QStringLiteral(" AUD"),
        nullptr);
    // Explains the disabled button: rebuild() uses the same test, which also holds when fee and
    // balance are equal.
    if (terms_.feeConsumes(amount_))
        column->addWidget(label(texts->withdrawalFeeExceedsBalance(), QStringLiteral("withdrawal-fee-exceeds"), panel));
    auto* disclaimer = new QHBoxLayout;
    disclaimer->addWidget(new IconView(AppIcons::infoIcon, 12, panel), 0, Qt::AlignTop);
    disclaimer->addWidget(label(texts->exchangeRateDisclaimer(), QStringLiteral("withdrawal-disclaimer"), panel), 1);
    column->addLayout(disclaimer);
    return panel;
}

QWidget* WithdrawalForm::buildInstruction() {
    const auto texts = textsFor(this);
    const QString code = selected().code;
    auto* panel = new Panel(QStringLiteral("withdrawal-instruction"), content_);
    auto* row = new QHBoxLayout(panel);
    row->addWidget(new IconView(AppIcons::infoIcon, 16, panel), 0, Qt::AlignTop);
    auto* texts_ = new QVBoxLayout;
    // A code without an instruction gives an empty label rather than none.
    texts_->addWidget(label(WithdrawalCurrency::instruction(*texts, code), QStringLiteral("withdrawal-instruction-text"), panel));
    if (code == u"HKD")
        texts_->addWidget(label(texts->hkBankCodeCommonCodes(), QStringLiteral("withdrawal-instruction-codes"), panel));
    row->addLayout(texts_, 1);
    return panel;
}

// Creates one labelled input and records its line and error label under `field`, which is how
// entries(), showErrors() and errorText() find them.
void WithdrawalForm::addEntry(QVBoxLayout* column, Field field, const QString& labelText, const QString& hint,
                              Qt::InputMethodHints hints) {
    // Indexed by Field, so the order must match the enum: bank2 has the value 2 and gives
    // "withdrawal-bank2".
    static const char* const names[] = {"name", "bank1", "bank2", "bank3", "address", "city", "postal", "postcode"};
    auto* entry = new Entry(labelText, hint, hints, QStringLiteral("withdrawal-") + QLatin1String(names[field]), content_);
    inputs_[field] = entry->edit();
    errors_[field] = entry->error();
    column->addWidget(entry);
}

// Builds the inputs of the selected currency. The choice has to agree with
// WithdrawalEntries::shown(): an input that is required there but not built here stays empty,
// fails validation and has no place to show why.
QWidget* WithdrawalForm::buildFields() {
    const auto texts = textsFor(this);
    const WithdrawalCurrency& c = selected();
    auto* fields = new QWidget(content_);
    fields->setObjectName(QStringLiteral("withdrawal-fields"));
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(14));
    const bool cny = c.code == u"CNY";
    addEntry(column, Field::name, texts->accountHolderName(),
             cny ? texts->enterNamePinyinHint() : texts->enterAccountHolderNameHint(), Qt::ImhNone);
    // Puts cells next to each other in one row. The cells are layouts without a parent until
    // addLayout() adopts them, so each cell made must be passed on here.
    auto side = [&](std::initializer_list<std::pair<QVBoxLayout*, int>> cells) {
        auto* row = new QHBoxLayout;
        row->setSpacing(px(12));
        for (auto [cell, stretch] : cells) row->addLayout(cell, stretch);
        column->addLayout(row);
    };
    auto cell = [] {
        auto* l = new QVBoxLayout;
        l->setContentsMargins(0, 0, 0, 0);
        return l;
    };
    // Bank labels and hints come from the currency's keys, so a new currency with one to three
    // bank fields needs no new case below.
    auto bank = [&](QVBoxLayout* into, Field f, const QString& key, const QString& hintKey, Qt::InputMethodHints hints) {
        addEntry(into, f, WithdrawalCurrency::text(*texts, key), WithdrawalCurrency::text(*texts, hintKey), hints);
    };
    const Qt::InputMethodHints digits = Qt::ImhDigitsOnly;
    switch (c.bankFieldCount()) {
    case 1:
        // A lone field may need letters, as an IBAN does, so its keyboard hint isn't limited to
        // digits.
        bank(column, Field::bank1, c.firstFieldKey, c.firstHintKey, Qt::ImhEmailCharactersOnly);
        break;
    case 2: {
        QVBoxLayout* first = cell();
        QVBoxLayout* second = cell();
        bank(first, Field::bank1, c.firstFieldKey, c.firstHintKey, digits);
        bank(second, Field::bank2, c.secondFieldKey, c.secondHintKey, digits);
        // The stretches 2 and 3 give the second field, often the longer account number, three
        // fifths of the shared width.
        side({{first, 2}, {second, 3}});
        break;
    }
    default: {
        QVBoxLayout* first = cell();
        QVBoxLayout* second = cell();
        bank(first, Field::bank1, c.firstFieldKey, c.firstHintKey, digits);
        bank(second, Field::bank2, c.secondFieldKey, c.secondHintKey, digits);
        side({{first, 1}, {second, 1}});
        // The third field gets the full width below the first two.
        bank(column, Field::bank3, c.thirdFieldKey, c.thirdHintKey, digits);
        break;
    }
    }
    if (c.needsStreetAddress)
        addEntry(column, Field::address, texts->streetAddress(), texts->enterStreetAddressHint(), Qt::ImhNone);
    if (c.needsCityAndPostal) {
        addEntry(column, Field::city, texts->city(), texts->enterCityHint(), Qt::ImhNone);
        // Without a postcode the postal input stands alone at full width; with one, the state and
        // the postcode share a row in equal parts.
        if (!c.hasPostcode()) {
            if (!c.postalKey.isEmpty())
                addEntry(column, Field::postal, WithdrawalCurrency::text(*texts, c.postalKey),
                         WithdrawalCurrency::text(*texts, c.postalHintKey), Qt::ImhNone);
        } else {
            QVBoxLayout* state = cell();
            QVBoxLayout* code = cell();
            addEntry(state, Field::postal, WithdrawalCurrency::text(*texts, c.postalKey),
                     WithdrawalCurrency::text(*texts, c.postalHintKey), Qt::ImhNone);
            addEntry(code, Field::postcode, WithdrawalCurrency::text(*texts, c.postcodeKey),
                     WithdrawalCurrency::text(*texts, c.postcodeHintKey), digits);
            side({{state, 1}, {code, 1}});
        }
    }
    return fields;
}

QWidget* WithdrawalForm::buildComingSoon() {
    const auto texts = textsFor(this);
    auto* panel = new Panel(QStringLiteral("withdrawal-coming-soon"), content_);
    auto* column = new QVBoxLayout(panel);
    column->addWidget(new IconView(AppIcons::infoIcon, 36, panel), 0, Qt::AlignHCenter);
    auto* title = label(selected().title(), QStringLiteral("withdrawal-coming-soon-currency"), panel);
    title->setAlignment(Qt::AlignHCenter);
    auto* soon = label(texts->currencyComingSoon(), QStringLiteral("withdrawal-coming-soon-title"), panel);
    soon->setAlignment(Qt::AlignHCenter);
    auto* text = label(texts->currencyNotSupportedYet(), QStringLiteral("withdrawal-coming-soon-text"), panel);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addWidget(soon);
    column->addWidget(text);
    return panel;
}

// Passes each built input its result, including the empty ones, so messages from an earlier
// attempt vanish once the input is right.
void WithdrawalForm::showErrors(const WithdrawalEntries::Errors& errors) {
    for (int i = 0; i < WithdrawalEntries::fieldCount; ++i) {
        if (!errors_[i]) continue;
        // errors_ holds the label, and its parent is the Entry, which also has to recolour the
        // border. Entry declares no Q_OBJECT, so qobject_cast would not do.
        if (auto* entry = dynamic_cast<Entry*>(errors_[i]->parentWidget())) entry->setError(errors[i]);
    }
}

// The button's way into submit(). It adds a limit on quick repeated presses, which a direct call
// to submit() doesn't have. The busy test comes first, so a press during a request doesn't reach
// the throttle.
void WithdrawalForm::pressWithdraw() {
    if (submitting_) return;
    if (!throttleTap(QStringLiteral("withdrawal_submit_button"), kPressIntervalMs)) return;
    submit();
}

// Checks the inputs, then runs the caller's action once with the joined request. It ends quietly
// when a request is out, no action was given, the currency is closed, a check fails or the fee
// takes the whole balance. An exception from the action reaches the awaiting caller.
QCoro::Task<> WithdrawalForm::submit() {
    if (submitting_ || !onSubmit_) co_return;
    // A copy, like the typed texts below, so the request doesn't depend on the form's later state.
    const WithdrawalCurrency currency = selected();
    if (!terms_.supports(currency.code)) co_return;
    const WithdrawalEntries typed = entries();
    const WithdrawalEntries::Errors errors = typed.validate(currency, *textsFor(this));
    // Shown even when no check failed, which clears old messages.
    showErrors(errors);
    if (!WithdrawalEntries::passes(errors) || terms_.feeConsumes(amount_)) co_return;
    // Set before the first suspension, so a second call that comes in while the action runs
    // returns at the top.
    setSubmitting(true);
    const QPointer<WithdrawalForm> self(this);
    // A copy: the form may be closed and gone while the request runs.
    const SubmitAction action = onSubmit_;
    // Holds the exception so that the busy state is reset on success and failure alike before it
    // is thrown on.
    std::exception_ptr failure;
    try {
        co_await action(typed.request(currency));
    } catch (...) {
        failure = std::current_exception();
    }
    // After the await the form may be gone, so members are reached only through this guard.
    if (self) self->setSubmitting(false);
    if (failure) std::rethrow_exception(failure);
}

// The flag is kept even when there is no button, and rebuild() hands it to the next one.
void WithdrawalForm::setSubmitting(bool on) {
    submitting_ = on;
    if (button_) button_->setBusy(on);
    afterLayout();
}

void WithdrawalForm::setPickerOpen(bool open) {
    // Closing a closed picker is common, for example on each scroll of the body, and must not
    // touch list_, which is null then.
    if (open == isPickerOpen()) return;
    box_->setOpen(open);
    if (!open) {
        qApp->removeEventFilter(this);
        // Deleted later because choose() reaches this from the list's own itemClicked signal, with
        // the list still on the call stack. It is hidden at once, since the deletion waits for the
        // event loop.
        list_->deleteLater();
        list_->hide();
        list_ = nullptr;
        return;
    }
    // The window is the parent so that the list can reach beyond the scrolling body, which would
    // clip a child of its own.
    QWidget* host = window();
    auto* list = new QListWidget(host);
    // Stored before measurePicker() and placePicker() run, as placePicker() returns early without
    // it.
    list_ = list;
    list->setObjectName(QStringLiteral("withdrawal-currency-list"));
    list->setUniformItemSizes(true);
    list->setLayoutMode(QListView::Batched);  // rows are laid out as they scroll into view
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    for (std::size_t i = 0; i < currencies_.size(); ++i) {
        auto* item = new QListWidgetItem(currencies_[i].title(), list);
        // The code travels with the item, so a click is resolved by code and not by row number.
        item->setData(Qt::UserRole, currencies_[i].code);
        item->setSizeHint(QSize(0, px(44)));
    }
    list->setCurrentRow(int(selected_));
    const AppTheme& theme = AppTheme::of(this);
    list->setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15)));
    list->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                                        " padding: %5px; outline: 0; }"
                                        "QListWidget::item { padding: 0 %6px; border-radius: %7px; }"
                                        "QListWidget::item:selected { background: %8; color: %2; }"
                                        "QListWidget::item:hover:!selected { background: %9; }")
                             .arg(theme.surface.name(QColor::HexArgb), theme.onSurface.name(QColor::HexArgb),
                                  AppTheme::withOpacity(theme.outline, 0.4).name(QColor::HexArgb))
                             .arg(px(12))
                             .arg(px(4))
                             .arg(px(12))
                             .arg(px(8))
                             .arg(AppTheme::withOpacity(theme.primary, 0.14).name(QColor::HexArgb),
                                  AppTheme::withOpacity(theme.onSurface, 0.06).name(QColor::HexArgb)));
    auto* shadow = new QGraphicsDropShadowEffect(list);
    shadow->setBlurRadius(px(18));
    shadow->setOffset(0, px(4));
    shadow->setColor(QColor(0, 0, 0, theme.isDark() ? 140 : 60));
    list->setGraphicsEffect(shadow);
    const QPointer<WithdrawalForm> self(this);
    connect(list, &QListWidget::itemClicked, this, [self](QListWidgetItem* item) {
        if (self && item) self->choose(item->data(Qt::UserRole).toString());
    });
    // Measuring first gives the height limit. The explicit placePicker() is still needed, since
    // measurePicker() places the list only when the limit has changed.
    measurePicker();
    placePicker();
    list->show();
    list->raise();
    list->scrollToItem(list->item(int(selected_)), QAbstractItemView::PositionAtCenter);
    // Installed on the application, because a press that should close the list can land on widgets
    // outside the form. Closing removes it again.
    qApp->installEventFilter(this);
}

QListWidget* WithdrawalForm::pickerList() const { return static_cast<QListWidget*>(list_.data()); }
QWidget* WithdrawalForm::pickerBox() const { return box_; }

// Sets the list just below the box at the box's width, in the host's coordinates.
void WithdrawalForm::placePicker() {
    if (!list_ || !box_->isVisible()) return;
    QWidget* host = list_->parentWidget();
    const QPoint topLeft = box_->mapTo(host, QPoint(0, box_->height() + px(4)));
    // Until a measurement succeeds, half the host's height is the limit.
    const double most = pickerMaxHeight_ > 0 ? pickerMaxHeight_ : host->height() / 2.0;
    // Row height, padding and the two 1 px borders repeat the values from setPickerOpen() and must
    // change with them. At scale 1, 21 rows need 21 * 44 + 8 + 2 = 934 pixels.
    const int rows = pickerList()->count() * px(44) + 2 * px(4) + 2;
    list_->setGeometry(topLeft.x(), topLeft.y(), box_->width(), std::min(rows, int(most)));
}

// Works out how much height is left below the box. It runs with the picker closed too, so the
// limit is ready when it opens: a host 800 high with the box ending at 300 leaves 492 at scale 1.
void WithdrawalForm::measurePicker() {
    QWidget* host = window();
    if (!host || !box_->isVisible()) return;
    const int boxBottom = box_->mapTo(host, QPoint(0, box_->height())).y();
    const double room = host->height() - boxBottom - 0 /* no bottom inset on the desktop */ - px(8);
    // Room of 80 or less is ignored and the former limit stays. Differences of up to 1 pixel are
    // ignored too, so tiny layout shifts don't move the list again.
    if (room > 80 && std::abs(room - pickerMaxHeight_) > 1) {
        pickerMaxHeight_ = room;
        placePicker();
        afterLayout();
    }
}

void WithdrawalForm::afterLayout() {
    if (note_) {
        const bool complete = entries().complete(selected());
        // Changes the note only if its state is wrong: hidden while the inputs are complete, or
        // shown while they aren't. Setting it regardless could cause needless layout work.
        if (note_->isHidden() == complete) note_->setVisible(complete);
    }
}

bool WithdrawalForm::eventFilter(QObject* watched, QEvent* e) {
    if (list_ && e->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(e);
        // Compared in global coordinates, since the watched object can be any in the application
        // and its local position would mean nothing here.
        const QPoint at = press->globalPosition().toPoint();
        const QRect listArea(list_->mapToGlobal(QPoint(0, 0)), list_->size());
        const QRect boxArea(box_->mapToGlobal(QPoint(0, 0)), box_->size());
        // The box's own click toggles the list.
        if (!listArea.contains(at) && !boxArea.contains(at)) setPickerOpen(false);
    }
    // The press isn't consumed, so whatever was pressed outside the list still reacts to it.
    return QWidget::eventFilter(watched, e);
}

bool WithdrawalForm::event(QEvent* e) {
    if (isRestyleEvent(e)) {
        restyle();
        afterLayout();
    }
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) {
        // The base class goes first so that the layout is up to date before the box's position is
        // measured.
        const bool handled = QWidget::event(e);
        measurePicker();
        return handled;
    }
    return QWidget::event(e);
}

void WithdrawalForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    measurePicker();
    // Called in any case, since a new width moves the list or changes its size even if the height
    // limit stays the same.
    placePicker();
    afterLayout();
}

void WithdrawalForm::paintEvent(QPaintEvent*) {
    // The panel's surface with rounded top corners, and the drag handle at its top.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::of(this);
    const double r = RM::scaled(20);
    QPainterPath surface;
    // The shape is taller than the widget by one radius, so its lower rounded corners fall outside
    // and the bottom edge stays square.
    surface.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
    p.fillPath(surface, theme.surface);
    const QSizeF handle(RM::scaled(40), RM::scaled(4));
    const QRectF bar(QPointF((width() - handle.width()) / 2, RM::scaled(10)), handle);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::withOpacity(AppTheme::of(this).onSurface, 0.25));
    p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
}

// Applies the theme and the current scale to the widgets that exist now. It runs after building
// and again on restyle events, so it must give the same result when repeated.
void WithdrawalForm::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const int side = px(20);
    // The top margin of 24 leaves room for the drag handle, which paintEvent() draws from 10 to
    // 14.
    header_->layout()->setContentsMargins(side, px(24), px(12), px(12));
    static_cast<QHBoxLayout*>(header_->layout())->setSpacing(px(12));
    body_->setContentsMargins(side, px(16), side, px(24));
    body_->setSpacing(px(8));
    title_->setFont(theme.font(AppTheme::TextStyle::titleLarge, RM::fontSize(20), QFont::Bold));
    title_->setColor(theme.onSurface);
    available_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14), QFont::DemiBold));
    available_->setColor(theme.primary);
    if (auto* icon = findChild<IconView*>(QStringLiteral("withdrawal-header-icon"))) {
        icon->setIconSize(RM::iconSize(22));
        icon->setColor(theme.primary);
    }
    if (auto* close = findChild<QToolButton*>(QStringLiteral("withdrawal-close"))) {
        close->setFont(kCloseIcon.font(RM::iconSize(18)));
        close->setText(kCloseIcon.text());
        close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: %2px; }")
                                 .arg(theme.onSurfaceVariant.name(QColor::HexArgb))
                                 .arg(px(6)));
    }
    // Matches by the end of the name, which covers the header's divider and the one in the
    // summary.
    for (auto* divider : findChildren<QFrame*>(QRegularExpression(QStringLiteral("divider$"))))
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                   .arg(AppTheme::withOpacity(theme.outline, 0.3).name(QColor::HexArgb)));
    if (auto* l = findChild<TextLabel*>(QStringLiteral("withdrawal-currency-label"))) {
        l->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(14), QFont::DemiBold));
        l->setColor(theme.onSurface);
    }
    box_->restyle();

    const QColor error = theme.error;
    const QColor accent = theme.primary;
    const QColor green(0xFF2E7D32);
    // Styles the labels with this exact name. A name that isn't in the current body matches
    // nothing, so the calls below serve open and closed currencies alike.
    auto style = [&](const QString& name, AppTheme::TextStyle s, double size, int weight, const QColor& color) {
        for (TextLabel* l : findChildren<TextLabel*>(name)) {
            l->setFont(theme.font(s, RM::fontSize(size), weight));
            l->setColor(color);
        }
    };
    using TS = AppTheme::TextStyle;
    style(QStringLiteral("withdrawal-summary-title"), TS::titleSmall, 15, QFont::Bold, theme.onSurface);
    for (const char* row : {"withdrawal-balance", "withdrawal-fee", "withdrawal-rate", "withdrawal-receive"})
        style(QLatin1String(row) + QStringLiteral("-label"), TS::bodyMedium, 14, QFont::Normal, theme.onSurfaceVariant);
    style(QStringLiteral("withdrawal-balance"), TS::bodyMedium, 14, QFont::DemiBold, theme.onSurface);
    style(QStringLiteral("withdrawal-fee"), TS::bodyMedium, 14, QFont::DemiBold, error);
    style(QStringLiteral("withdrawal-rate"), TS::bodyMedium, 14, QFont::DemiBold, error);
    // Has to follow the loop above, which gives this caption the plain row style first.
    style(QStringLiteral("withdrawal-receive-label"), TS::titleSmall, 15, QFont::DemiBold, theme.onSurface);
    style(QStringLiteral("withdrawal-receive"), TS::titleMedium, 18, QFont::Bold, accent);
    style(QStringLiteral("withdrawal-fee-exceeds"), TS::bodySmall, 13, QFont::DemiBold, error);
    style(QStringLiteral("withdrawal-disclaimer"), TS::bodySmall, 11, QFont::Normal, theme.onSurfaceVariant);
    style(QStringLiteral("withdrawal-instruction-text"), TS::bodyMedium, 13, QFont::Normal, theme.onSurface);
    style(QStringLiteral("withdrawal-instruction-codes"), TS::bodySmall, 11, QFont::Normal,
          AppTheme::withOpacity(theme.onSurfaceVariant, 0.8));
    // A factor of 160 brightens the green for a dark theme; 100 leaves it as it is.
    style(QStringLiteral("withdrawal-complete-text"), TS::bodyMedium, 13, QFont::Normal, green.lighter(theme.isDark() ? 160 : 100));
    style(QStringLiteral("withdrawal-coming-soon-currency"), TS::titleMedium, 17, QFont::Bold, theme.onSurface);
    style(QStringLiteral("withdrawal-coming-soon-title"), TS::titleSmall, 15, QFont::DemiBold, accent);
    style(QStringLiteral("withdrawal-coming-soon-text"), TS::bodyMedium, 14, QFont::Normal, theme.onSurfaceVariant);
    for (TextLabel* badge : findChildren<TextLabel*>(QStringLiteral("withdrawal-rate-badge"))) {
        badge->setFont(theme.font(TS::labelMedium, RM::fontSize(11), QFont::Bold));
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; padding: 1px %4px;")
                                 .arg(AppTheme::withOpacity(accent, 0.15).name(QColor::HexArgb), accent.name(QColor::HexArgb))
                                 .arg(px(6))
                                 .arg(px(6)));
    }
    for (QFrame* frame : findChildren<QFrame*>()) {
        auto* panel = dynamic_cast<Panel*>(frame);  // Panel has no meta-object of its own
        if (!panel) continue;
        const QString n = panel->objectName();
        if (n == u"withdrawal-summary")
            panel->setColors(AppTheme::withOpacity(accent, theme.isDark() ? 0.10 : 0.06), AppTheme::withOpacity(accent, 0.25));
        else if (n == u"withdrawal-instruction")
            panel->setColors(AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.07 : 0.04), QColor());
        else if (n == u"withdrawal-complete-note")
            panel->setColors(AppTheme::withOpacity(green, 0.12), AppTheme::withOpacity(green, 0.35));
        else
            panel->setColors(AppTheme::withOpacity(accent, 0.06), AppTheme::withOpacity(accent, 0.2));
        if (panel->layout()) panel->layout()->setContentsMargins(px(14), px(12), px(14), px(12));
    }
    for (IconView* icon : findChildren<IconView*>()) {
        // The box's arrow and the header icon get their colours elsewhere, and this loop would
        // overwrite the arrow's.
        if (icon->parentWidget() == box_ || icon->objectName() == u"withdrawal-header-icon") continue;
        const QString n = icon->parentWidget() ? icon->parentWidget()->objectName() : QString();
        icon->setColor(n == u"withdrawal-complete-note" ? green : n == u"withdrawal-summary" ? theme.onSurfaceVariant : accent);
    }
}

}  // namespace nimbara
