/*
 * Builds the URL that opens a messenger with the invitation filled in, by walking a link template
 * once and encoding each value in place of its placeholder. The system target has no URL, so
 * callers must handle it apart.
 */
#include "app/referral/sharebonus/messenger_share_link.h"

#include "platform/seams/build_settings.h"

namespace nimbara {

QString encodeUriComponent(const QString& text) {
    // Qt already keeps letters, digits and "-._~"; the list adds the rest. The result is pure
    // ASCII: "é&" becomes "%C3%A9%26".
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArrayLiteral("!~*'()")));
}

QUrl messengerShareLink(ShareTarget target, const QString& message, const QString& url, const QString& title) {
    const BuildSettings& settings = BuildSettings::current();
    QString link;
    switch (target) {
    case ShareTarget::system: return {};
    case ShareTarget::whatsApp:
        link = QStringLiteral("https://") + settings.whatsAppShareHost + QStringLiteral("/?text={message}");
        break;
    case ShareTarget::telegram:
        link = QStringLiteral("https://") + settings.telegramShareHost + QStringLiteral("/share/url?url={url}&text={message}");
        break;
    }
    // Each value once, encoded: a value that holds a placeholder's name stays as it is.
    QString out;
    for (qsizetype at = 0; at < link.size();) {
        // Moves `at` past the placeholder in the template only, so inserted text is never scanned:
        // a message "{url}" goes out as %7Burl%7D.
        const auto take = [&](QLatin1StringView name, const QString& value) {
            if (!QStringView(link).mid(at).startsWith(name)) return false;
            out += encodeUriComponent(value);
            at += name.size();
            return true;
        };
        if (take(QLatin1StringView("{message}"), message) || take(QLatin1StringView("{url}"), url) ||
            take(QLatin1StringView("{title}"), title))
            continue;
        out += link[at++];
    }
    return QUrl::fromEncoded(out.toLatin1(), QUrl::StrictMode);
}

QString messengerName(ShareTarget target) {
    switch (target) {
    case ShareTarget::whatsApp: return QStringLiteral("WhatsApp");
    case ShareTarget::telegram: return QStringLiteral("Telegram");
    case ShareTarget::system: break;
    }
    return {};
}

}  // namespace nimbara
