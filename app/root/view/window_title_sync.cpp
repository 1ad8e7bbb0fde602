/*
 * Wraps a child widget and sends the localized app title to the host over a method channel.
 * Construction and each language change run syncTitle(), which defers send() to a post-frame
 * callback.
 */
#include "app/root/view/window_title_sync.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/root/view/post_frame_callback.h"
#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/method_channel.h"

#include <QVBoxLayout>

namespace nimbara {

WindowTitleSync::WindowTitleSync(QWidget* child, BinaryMessenger* messenger, QWidget* parent)
    : QWidget(parent), messenger_(messenger) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { syncTitle(); });
    syncTitle();
}

void WindowTitleSync::syncTitle() {
    const auto catalogue = AppLocalizations::of(this);
    const QString title = catalogue ? catalogue->appTitle() : QStringLiteral("Nimbara");
    // lastTitle_ starts without a value, so the first call always gets past this test.
    if (lastTitle_ == title) return;
    lastTitle_ = title;
    QPointer<WindowTitleSync> self(this);
    addPostFrameCallback(this, [self, title] {
        // If title A is replaced by B before the callback runs, A's callback finds B here and
        // sends nothing.
        if (self && self->lastTitle_ == title) self->send(title);
    });
}

void WindowTitleSync::send(const QString& title) {
    // The messenger may have been destroyed before the callback ran; the QPointer is then null.
    if (!messenger_) return;
    const MethodChannel channel(*messenger_, kChannel);
    // A host without the handler keeps its title: the answer is not looked at.
    channel.invokeMethod(QStringLiteral("setTitle"), EncodableValue(title), [](const MethodResult&) {});
}

}  // namespace nimbara
