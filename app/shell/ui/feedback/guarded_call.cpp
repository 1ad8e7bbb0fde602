/*
 * Puts a guarded call's failure into words and shows it as a toast while the view still exists.
 */
#include "app/shell/ui/feedback/guarded_call.h"

#include "app/shell/ui/feedback/describe_api_error.h"
#include "app/shell/ui/feedback/ziz_messenger.h"

namespace nimbara {

QString guardedCallTimeoutText() { return QStringLiteral("Request timed out. Please try again."); }

namespace detail {

QString describeGuardedFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return describeApiError(e);
    } catch (...) {
        // Covers thrown objects outside std::exception; the prefix is stripped again, so the user
        // sees "Unknown error".
        return describeApiError(QStringLiteral("Exception: Unknown error"));
    }
}

void reportGuardedFailure(const QPointer<QWidget>& context, bool showError, const QString& text) {
    if (!showError || context.isNull()) return;
    showErrorToast(context.data(), text);
}

}  // namespace detail

}  // namespace nimbara
