#pragma once

#include <memory>

namespace nimbara {

// The user's text size preference as a factor (1.0 = normal).
class TextScale {
public:
    virtual ~TextScale() = default;
    virtual double factor() const = 0;
    // Linux: Qt already applies the desktop's font size and DPI to every font, so
    // App's own scale stays at 1.0 unless NIMBARA_TEXT_SCALE asks for more.
    static std::shared_ptr<TextScale> createDefault();
};

}  // namespace nimbara
