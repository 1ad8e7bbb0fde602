#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// What a member does with the referral code and links. `view` is the control's
// view: its messages show over it, and only while it is still shown.

// Puts the text on the clipboard and says so ("Code copied!", "Link copied!").
void copyReferralCode(QWidget* view, const QString& code);
void copyReferralLink(QWidget* view, const QString& link);
// Shares "Referral Code: <code>\n<link>".
QCoro::Task<> shareReferralText(QWidget* view, QString code, QString link);
// Shares the poster's picture (PNG) with the link as the text.
QCoro::Task<> sharePoster(QWidget* view, QString code, QString link);
// Saves the poster's picture to the gallery after its access check.
QCoro::Task<> savePosterToGallery(QWidget* view, QString code);

// The picture's file name: "nimbara_referral_" and the code, reduced to letters,
// digits, '-', '_' and '.'.
QString posterFileBase(const QString& code);

}  // namespace nimbara
