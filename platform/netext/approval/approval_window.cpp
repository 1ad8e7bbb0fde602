/*
 * Shows the activations that wait for approval as a list of cards and sends the person's decisions
 * to the daemon. Events and decisions don't change the list themselves: they lead to refresh(),
 * which asks for the daemon's overview and rebuilds the cards from the answer when the waiting
 * keys differ. When the service can't be reached, a message takes the place of the cards and a
 * timer tries again. Replies can arrive after the window is gone, so their callbacks hold a
 * guarded pointer.
 */
#include "platform/netext/approval/approval_window.h"

#include "platform/netext/client/netext_client.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace nimbara::netext {

namespace {

using Json = nlohmann::ordered_json;

// The window speaks English, or Simplified Chinese on a Chinese desktop, as the
// application's notice that sends people here does.
struct Texts {
    QString title, heading, intro, application, extension, allow, deny, none, unavailable;
};

const Texts& texts() {
    static const Texts english{
        QStringLiteral("Network Extension Approval"),
        QStringLiteral("Network extensions waiting for your approval"),
        QStringLiteral("A network extension can carry all of this computer's network traffic. Allow it only for an "
                       "application you trust."),
        QStringLiteral("Application"),
        QStringLiteral("Extension"),
        QStringLiteral("Allow"),
        QStringLiteral("Deny"),
        QStringLiteral("No network extension is waiting for approval."),
        QStringLiteral("The VPN service (nimbara-netextd) is not running."),
    };
    static const Texts chinese{
        QStringLiteral("网络扩展批准"),
        QStringLiteral("等待你批准的网络扩展"),
        QStringLiteral("网络扩展可以承载这台电脑的全部网络流量。请只允许你信任的应用。"),
        QStringLiteral("应用"),
        QStringLiteral("扩展"),
        QStringLiteral("允许"),
        QStringLiteral("拒绝"),
        QStringLiteral("没有等待批准的网络扩展。"),
        QStringLiteral("VPN 服务 (nimbara-netextd) 没有运行。"),
    };
    const QLocale locale;
    // Traditional Chinese readers get English: zh_CN and zh_SG select the Chinese texts, while
    // zh_TW, zh_HK and zh_MO do not.
    const bool simplified = locale.language() == QLocale::Chinese && locale.script() != QLocale::TraditionalChineseScript &&
                            locale.territory() != QLocale::Taiwan && locale.territory() != QLocale::HongKong &&
                            locale.territory() != QLocale::Macao;
    return simplified ? chinese : english;
}

// A missing key or a value that is not a string gives an empty QString, so callers can compare or
// show the result without checking types first.
QString text(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A path or identifier that may wrap after its separators and dots rather than
// widen the window.
QString breakable(QString text) {
    // The zero-width space lets a line break after the separator without showing anything. It does
    // change the string, so the result is for display only and must not be used as a path.
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    text.replace(QLatin1Char('.'), QStringLiteral(".\u200B"));
    return text;
}

// A path, wrapping; the tooltip holds it as it is.
QLabel* pathLabel(const QString& path) {
    auto* label = new QLabel(breakable(path).toHtmlEscaped());
    label->setTextFormat(Qt::RichText);  // the escaped text only: no markup from the daemon
    label->setWordWrap(true);
    label->setToolTip(Qt::convertFromPlainText(path, Qt::WhiteSpaceNormal));  // a path may hold markup characters
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// QLabel guesses the format by default and would render text that looks like HTML. Names and
// identifiers from the daemon pass through here, so the format is fixed to plain text.
QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ApprovalWindow::ApprovalWindow(NetextClient& client, QWidget* parent) : QWidget(parent), client_(client) {
    const Texts& t = texts();
    setWindowTitle(t.title);
    setObjectName(QStringLiteral("approval-window"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(10);
    heading_ = plainLabel(t.heading);
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.35);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    intro_ = plainLabel(t.intro);
    outer->addWidget(heading_);
    outer->addWidget(intro_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the rows wrap to the window's width
    auto* holder = new QWidget;
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 6, 0, 0);
    list_->setSpacing(12);
    // The stretch pushes the cards to the top and stays the last item for the window's life.
    // clearList() leaves it in place, and new cards are inserted before it.
    list_->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);
    resize(600, 380);

    // The event only says that something changed. Its content is not used, since refresh() reads
    // the full list again.
    connect(&client_, &NetextClient::eventReceived, this, [this](const Json& e) {
        if (text(e, "event") == QLatin1String("activations")) refresh();
    });
    connect(&client_, &NetextClient::connectionLost, this, [this] {
        showMessage(texts().unavailable);
        retry_.start(2000);  // the service may come back
    });
    // Both a lost connection and a failed reading start this timer. Starting it again restarts the
    // same two seconds, so the two together still lead to one retry.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

void ApprovalWindow::refresh() {
    // One reading at a time; a change meanwhile is read once that one is in.
    if (reading_) {
        // The answer on its way may have been made before the change that brought us here, so one
        // more reading has to follow. However many changes arrive meanwhile, the flag asks for
        // just one.
        readAgain_ = true;
        return;
    }
    reading_ = true;
    QPointer<ApprovalWindow> self(this);
    client_.request(QStringLiteral("overview"), Json::object(), [self](const NetextClient::Result& r) {
        if (!self) return;
        // Cleared before anything else, or the refresh() at the end of this callback would only
        // set readAgain_ and no reading would start.
        self->reading_ = false;
        if (!r.ok) {
            self->showMessage(texts().unavailable);
            self->retry_.start(2000);  // the service may come (back)
        } else {
            // A reply without an activations array is treated as an empty list.
            const auto list = r.value.find("activations");
            self->showActivations(list != r.value.end() && list->is_array() ? *list : Json::array());
        }
        emit self->refreshed();
        if (std::exchange(self->readAgain_, false)) self->refresh();
    });
}

void ApprovalWindow::clearList() {
    // Stops at one item, the stretch at the end. takeAt() only detaches an item from the layout,
    // so the widget and its layout item are both deleted here.
    while (list_->count() > 1) {
        QLayoutItem* item = list_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Forgetting the keys makes the next showActivations() build the cards again. Without this, a
    // list that is unchanged after an outage would match shown_ and the message would stay up.
    shown_.clear();
}

void ApprovalWindow::showMessage(const QString& message) {
    clearList();
    auto* label = plainLabel(message);
    label->setObjectName(QStringLiteral("approval-message"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 24, 0, 0);
    list_->insertWidget(0, label);
}

// Collects the waiting keys first, then decides whether to close, keep the rows, show a message or
// rebuild. With 7 and 9 waiting, deciding 7 here leads to a rebuild with 9 alone, and deciding 9
// then closes the window.
void ApprovalWindow::showActivations(const Json& activations) {
    const Texts& t = texts();
    QList<qint64> waiting;
    for (const Json& a : activations)
        if (a.is_object() && text(a, "stage") == QLatin1String("approval") && a.contains("activation") &&
            a["activation"].is_number_integer())
            waiting << a["activation"].get<qint64>();
    // Only a decision made in this window lets an empty list close it. One opened with nothing
    // waiting stays and says so.
    if (waiting.isEmpty() && decidedHere_) {
        close();  // the person is done here
        return;
    }
    // Compares the keys and their order only. Keeping the rows preserves the scroll position, the
    // focus and a card disabled by decide(). An empty list must go on, because the message for it
    // may not be on show yet.
    if (waiting == shown_ && !waiting.isEmpty()) return;  // nothing new: the rows stay as they are
    clearList();
    if (waiting.isEmpty()) return showMessage(t.none);

    int row = 0;
    for (const Json& a : activations) {
        // The same test as in the loop that filled waiting. The two must stay alike, so that
        // shown_ names exactly the cards built here.
        if (!a.is_object() || text(a, "stage") != QLatin1String("approval") || !a.contains("activation") ||
            !a["activation"].is_number_integer())
            continue;
        const qint64 key = a["activation"].get<qint64>();
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("activation-%1").arg(key));
        card->setFrameShape(QFrame::StyledPanel);
        card->setAutoFillBackground(true);
        card->setBackgroundRole(QPalette::Base);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 12, 16, 14);
        column->setSpacing(4);

        auto* top = new QHBoxLayout;
        // A short version "1.2" with build "34" reads "1.2 (34)"; without a build it is just
        // "1.2".
        QString version = text(a, "shortVersion");
        if (const QString build = text(a, "buildVersion"); !build.isEmpty()) version += QStringLiteral(" (") + build + u')';
        auto* name = plainLabel(text(a, "displayName") + (version.isEmpty() ? QString() : QStringLiteral("  ") + version));
        QFont bold = name->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.1);
        name->setFont(bold);
        name->setMinimumWidth(name->fontMetrics().averageCharWidth() * 8);  // wraps beside the buttons
        top->addWidget(name, 1);
        auto* deny = new QPushButton(t.deny);
        deny->setObjectName(QStringLiteral("deny-%1").arg(key));
        auto* allow = new QPushButton(t.allow);
        allow->setObjectName(QStringLiteral("allow-%1").arg(key));
        // row counts the cards built, not the entries read, so skipped entries do not keep the
        // first card's Allow from being the default.
        if (row++ == 0) allow->setDefault(true);
        top->addWidget(deny);
        top->addWidget(allow);
        column->addLayout(top);

        column->addWidget(plainLabel(t.application + QStringLiteral(": ") + breakable(text(a, "app"))));
        column->addWidget(pathLabel(text(a, "applicationPath")));
        column->addSpacing(4);
        column->addWidget(plainLabel(t.extension + QStringLiteral(": ") + breakable(text(a, "identifier"))));
        column->addWidget(pathLabel(text(a, "bundlePath")));

        // The key is captured by value, since the JSON entry belongs to a reply that is gone by
        // the time someone clicks.
        connect(allow, &QPushButton::clicked, this, [this, key] { decide(key, true); });
        connect(deny, &QPushButton::clicked, this, [this, key] { decide(key, false); });
        // Inserting just before the stretch keeps the cards in the daemon's order.
        list_->insertWidget(list_->count() - 1, card);
    }
    shown_ = waiting;
}

// The list is read again whatever the daemon answers, so the window follows the daemon's state
// rather than assuming that the decision took effect.
void ApprovalWindow::decide(qint64 activation, bool allow) {
    decidedHere_ = true;
    // Disabling the card disables both its buttons, so a second click can't send another decision
    // while the first is on its way.
    if (QWidget* card = findChild<QWidget*>(QStringLiteral("activation-%1").arg(activation))) card->setEnabled(false);
    QPointer<ApprovalWindow> self(this);
    client_.request(QStringLiteral("sysextDecide"), Json{{"approve", allow}, {"activation", activation}},
                    [self](const NetextClient::Result&) {
                        if (self) self->refresh();
                    });
}

}  // namespace nimbara::netext
