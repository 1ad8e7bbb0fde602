#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>

namespace nimbara {

// One piece of a composed message: a literal of the locale's text, a text parameter
// (inserted as it is, never scanned for placeholders again) or an integer parameter
// (plain ASCII decimal, whatever the locale's digits).
class MessageSegment {
public:
    template <std::size_t N>
    MessageSegment(const char16_t (&literal)[N]) : view_(literal, qsizetype(N - 1)) {}  // NOLINT: implicit by design
    MessageSegment(const QString& text) : view_(text) {}                              // NOLINT
    MessageSegment(int number);                                                         // NOLINT

    QStringView view() const { return isNumber_ ? QStringView(digits_ + start_, kDigits - start_) : view_; }

private:
    static constexpr qsizetype kDigits = 11;  // "-2147483648"
    QStringView view_;
    char16_t digits_[kDigits] = {};
    qsizetype start_ = kDigits;
    bool isNumber_ = false;
};

// The pieces joined into one text, with one allocation.
QString composeMessage(std::initializer_list<MessageSegment> pieces);

}  // namespace nimbara
