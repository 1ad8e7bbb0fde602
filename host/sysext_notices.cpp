/*
 * Builds the two bilingual notices about the network extension and turns a notice into a message
 * box. approval() and move() only assemble text: the names are inserted as given into both
 * language halves, and nothing is shown. alert() makes the box from the finished texts.
 */
#include "host/sysext_notices.h"

#include <QMessageBox>

namespace nimbara {

SysexNotice SysexNotice::approval(const QString& app, const QString& extension) {
    return {QStringLiteral("Allow the ") + app + QStringLiteral(" network extension / 请允许 ") + app + QStringLiteral(" 网络扩展"),
            QStringLiteral("Your permission is needed once before the VPN can start. In the Network Extension Approval "
                           "window, allow \"") +
                extension +
                QStringLiteral("\" (or run: nimbara-netextctl sysext approve), then the connection continues by itself.") +
                QStringLiteral("\n\n") + QStringLiteral("启动 VPN 前需要你允许一次。请在「网络扩展批准」窗口里允许「") + extension +
                QStringLiteral("」(或运行:nimbara-netextctl sysext approve),之后连接会自动继续。")};
}

SysexNotice SysexNotice::move(const QString& app, const QString& bundle) {
    return {QStringLiteral("Move ") + app + QStringLiteral(" to ~/Applications / 请把 ") + app + QStringLiteral(" 移到 ~/Applications"),
            QStringLiteral("Network extensions are installed only from apps in ~/Applications, "
                           "~/.local/share/nimbara/Applications, /opt or /usr. Move ") +
                bundle + QStringLiteral(" into ~/Applications, open it from there, and connect again.") + QStringLiteral("\n\n") +
                QStringLiteral("只有位于 ~/Applications, ~/.local/share/nimbara/Applications, /opt 或 /usr 中的应用才能安装网络扩展。请把 ") +
                bundle + QStringLiteral(" 移到 ~/Applications,从那里打开后再连接。")};
}

// The title serves both as the window title and as the box's main text. The caller shows the box
// and must not use the pointer after it closes, as WA_DeleteOnClose then deletes it; a parent
// destroyed earlier deletes it too.
QMessageBox* SysexNotice::alert(QWidget* parent) const {
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, parent);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace nimbara
