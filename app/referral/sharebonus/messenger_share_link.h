#pragma once

#include <QString>
#include <QUrl>

namespace nimbara {

// Where an invitation can go: the system share sheet or a messenger's share link.
enum class ShareTarget { system = 0, whatsApp = 1, telegram = 2 };

// `text` percent-encoded as one URI component: every byte of its UTF-8 form except
// the letters, digits and "-_.!~*'()" is written %XX.
QString encodeUriComponent(const QString& text);

// The messenger's share link for an invitation: https://<WhatsApp host>/?text=<message>
// or https://<Telegram host>/share/url?url=<url>&text=<message>, each value encoded
// as a URI component; the hosts are build settings. Empty for the system target.
QUrl messengerShareLink(ShareTarget target, const QString& message, const QString& url, const QString& title);

// The messenger's name as a message shows it ("WhatsApp", "Telegram"); empty for the
// system target, whose name comes from the catalogue.
QString messengerName(ShareTarget target);

}  // namespace nimbara
