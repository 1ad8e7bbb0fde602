/*
 * Carries out copying, sharing and saving for the referral views through the platform's plugin
 * interfaces. Each action gives a light tap and reports by toast. The share and save actions are
 * coroutines: they hold the view in a QPointer and look at it again after a wait, because the user
 * may have left the page meanwhile. Errors thrown inside their try blocks become a failure text
 * that is shown at the end, so one place decides whether a message still has a view to appear
 * over.
 */
#include "app/referral/poster/referral_share_actions.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/referral/poster/referral_poster.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "platform/seams/clipboard.h"
#include "platform/seams/gallery_saver.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/share_sheet.h"
#include "platform/seams/time_source.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

namespace nimbara {

namespace {

const QString kShareFailed = QStringLiteral("Failed to share: ");
const QString kSaveFailed = QStringLiteral("Failed to save: ");
const QString kSaved = QStringLiteral("QR code saved to gallery");

// The QPointer turns null when the view is deleted; isVisible is also false when a parent is
// hidden, as on a page that has been left.
bool stillShown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

void tap() { plugin<Haptics>().play(HapticFeedback::lightImpact); }

// Falls back to English, loaded once on first need. The shared pointer keeps the texts alive
// across a wait, even if the language changes meanwhile.
std::shared_ptr<const AppLocalizations> textsOf(const QWidget* view) {
    if (auto found = AppLocalizations::of(view)) return found;
    static const std::shared_ptr<const AppLocalizations> english = localizationsForLocale(LocaleId::fromTag(u"en"));
    return english;
}

// The rectangle the share sheet points at: the referral tab's (or, outside it, the
// view's) place in its window; a point at the corner while it has no size.
QRect anchorOf(QWidget* view) {
    QWidget* tab = view;
    // The walk goes on to the top, so the outermost widget of that name wins. A null view skips
    // the loop and gives the 1 by 1 rectangle.
    for (QWidget* up = view; up; up = up->parentWidget())
        if (up->objectName() == QLatin1String("referral-links-tab")) tab = up;
    if (!tab || tab->size().isEmpty()) return QRect(0, 0, 1, 1);
    // The position is relative to the window, the same window that the share calls pass along with
    // it.
    return QRect(tab->mapTo(tab->window(), QPoint(0, 0)), tab->size());
}

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The share sheet's answer as a failure text; none for a share that went out or
// that the user closed.
std::optional<QString> shareFailure(ShareStatus status, const QWidget* view) {
    // Of the statuses, `unavailable` alone counts as a failure; the rest end without a message.
    if (status != ShareStatus::unavailable) return std::nullopt;
    return textsOf(view)->notAvailableLabel();
}

}  // namespace

// Spaces around the code are trimmed first, so they leave no trace in the file name.
QString posterFileBase(const QString& code) {
    return GallerySaver::safeFileName(QStringLiteral("nimbara_referral_") + code.trimmed());
}

// The text is copied even when the view is null or hidden; just the toast depends on it.
void copyReferralCode(QWidget* view, const QString& code) {
    plugin<Clipboard>().setText(code);
    tap();
    if (view && view->isVisible()) showSuccessToast(view, textsOf(view)->codeCopied());
}

void copyReferralLink(QWidget* view, const QString& link) {
    plugin<Clipboard>().setText(link);
    tap();
    if (view && view->isVisible()) showSuccessToast(view, textsOf(view)->linkCopied());
}

// Code and link are taken by value because a coroutine keeps its parameters across waits, while a
// reference could outlive the caller's string. After the co_await, `start` may point to a deleted
// widget, so from there on `view` is used.
QCoro::Task<> shareReferralText(QWidget* start, QString code, QString link) {
    QPointer<QWidget> view(start);
    tap();
    const auto texts = textsOf(start);
    const QString text = texts->referralCodeLabel() + u' ' + code + u'\n' + link;
    std::optional<QString> failure;
    try {
        const std::shared_ptr<ShareSheet> sheet = sharedPlugin<ShareSheet>();
        // The anchor and window are worked out before the coroutine suspends, while `start` is
        // still known to exist.
        const ShareStatus status = co_await sheet->share(text, texts->referralCodeLabel(), anchorOf(start),
                                                         start ? start->window() : nullptr);
        failure = shareFailure(status, view);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (failure && stillShown(view)) showErrorToast(view, kShareFailed + *failure);
}

// Finds and captures the poster before the first wait, so the picture is the one on screen at the
// click and `start` can be used without a check up to there. The search begins at the window, so
// the control need not contain the poster.
QCoro::Task<> sharePoster(QWidget* start, QString code, QString link) {
    QPointer<QWidget> view(start);
    tap();
    const auto texts = textsOf(start);
    QWidget* boundary = ReferralPoster::findBoundary(start ? start->window() : nullptr);
    if (!boundary) {
        showErrorToast(start, texts->qrCaptureFailed());
        co_return;
    }
    SharedFile file{ReferralPoster::capturePng(boundary), QStringLiteral("image/png"), posterFileBase(code) + QStringLiteral(".png")};
    if (file.bytes.isEmpty()) {
        showErrorToast(start, texts->imageGenerationFailed());
        co_return;
    }
    std::optional<QString> failure;
    try {
        const std::shared_ptr<ShareSheet> sheet = sharedPlugin<ShareSheet>();
        std::vector<SharedFile> files;
        // Moved in one by one, as an initializer list would copy the image bytes.
        files.push_back(std::move(file));
        const ShareStatus status = co_await sheet->shareFiles(std::move(files), link, anchorOf(start), start->window());
        failure = shareFailure(status, view);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (failure && stillShown(view)) showErrorToast(view, kShareFailed + *failure);
}

// Waits up to three times: for the access check, for the user's answer and for the save. The
// capture comes after the first two, so nothing is rendered when access is refused.
QCoro::Task<> savePosterToGallery(QWidget* start, QString code) {
    QPointer<QWidget> view(start);
    tap();
    const auto texts = textsOf(start);
    const std::shared_ptr<GallerySaver> gallery = sharedPlugin<GallerySaver>();
    std::optional<QString> failure;
    try {
        bool allowed = co_await gallery->hasAccess();
        // The user is asked only when access is not already granted and the view still exists.
        if (!allowed && view) allowed = co_await gallery->requestAccess();
        // Comes before the refusal message, which needs a view to show over. A user who left the
        // page during the question gets neither message nor save.
        if (!stillShown(view)) co_return;
        if (!allowed) {
            showErrorToast(view, texts->saveImagePermissionDenied());
            co_return;
        }
        // What is on screen now: the boundary of the view's window.
        QWidget* boundary = ReferralPoster::findBoundary(view->window());
        if (!boundary) {
            showErrorToast(view, texts->qrCaptureFailed());
            co_return;
        }
        const QByteArray png = ReferralPoster::capturePng(boundary);
        if (png.isEmpty()) {
            showErrorToast(view, texts->imageGenerationFailed());
            co_return;
        }
        // The clock in milliseconds keeps repeated saves of one code apart:
        // "nimbara_referral_AB12" at 5000 becomes "nimbara_referral_AB12_5000".
        const QString name = posterFileBase(code) + u'_' + QString::number(TimeSource::instance().wallMs());
        // The gallery takes an image, so the PNG bytes are decoded again. An empty answer counts
        // as a failed save.
        const QString saved = co_await gallery->saveImage(QImage::fromData(png, "PNG"), name);
        if (saved.isEmpty()) failure = texts->somethingWentWrong();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // The save was another wait, so the view is looked at once more before either toast.
    if (!stillShown(view)) co_return;
    if (failure)
        showErrorToast(view, kSaveFailed + *failure);
    else
        showSuccessToast(view, kSaved);
}

}  // namespace nimbara
