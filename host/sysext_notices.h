#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace nimbara {

// The notices that guide a person through the extension's activation, in English and
// Simplified Chinese: the title "<English> / <Chinese>", the message the English
// paragraph, two line feeds and the Chinese one. They name this platform's places:
// the system's approval window, the control command, the install locations.
struct SysexNotice {
    QString title;
    QString message;

    // The activation waits for the person's approval. app: the application's display
    // name; extension: the extension's.
    static SysexNotice approval(const QString& app, const QString& extension);
    // The application lies outside the places from which extensions are installed.
    // bundle: the application bundle's file name.
    static SysexNotice move(const QString& app, const QString& bundle);

    // The notice as an alert of `parent`'s window: the title, the message below it,
    // one button "OK". Not shown yet; it deletes itself once closed.
    QMessageBox* alert(QWidget* parent) const;
};

}  // namespace nimbara
