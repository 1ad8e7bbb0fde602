/*
 * Takes the scale from the environment once, at construction, so a later change of the variable
 * does not reach an existing object.
 */
#include "platform/seams/text_scale.h"

#include <QString>
#include <QtGlobal>

namespace nimbara {

namespace {
class EnvironmentTextScale final : public TextScale {
public:
    EnvironmentTextScale() {
        bool ok = false;
        const double wanted = qEnvironmentVariable("NIMBARA_TEXT_SCALE").toDouble(&ok);
        // Text that is no number, or a value out of range such as 5, leaves 1.0.
        if (ok && wanted >= 0.5 && wanted <= 4.0) factor_ = wanted;
    }
    double factor() const override { return factor_; }

private:
    double factor_ = 1.0;
};
}  // namespace

std::shared_ptr<TextScale> TextScale::createDefault() { return std::make_shared<EnvironmentTextScale>(); }

}  // namespace nimbara
