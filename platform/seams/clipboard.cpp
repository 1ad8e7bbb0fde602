/*
 * Reads and writes the desktop clipboard, asking QGuiApplication for it on each call instead of
 * keeping the pointer.
 */
#include "platform/seams/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nimbara {

namespace {
class SystemClipboard final : public Clipboard {
public:
    QString text() const override {
        auto* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    }
    void setText(const QString& text) override {
        // Clipboard mode is the copy-and-paste buffer; the X11 mouse selection stays untouched.
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
    }
};
}  // namespace

std::shared_ptr<Clipboard> Clipboard::createDefault() { return std::make_shared<SystemClipboard>(); }

}  // namespace nimbara
