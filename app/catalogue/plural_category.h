#pragma once

#include <QStringView>

#include <cstdint>

namespace nimbara {

// CLDR plural categories; a plural message has one form per category it defines.
enum class PluralCategory : std::uint8_t { Zero, One, Two, Few, Many, Other };

// The set of forms a plural message defines.
class PluralForms {
public:
    constexpr PluralForms() = default;
    constexpr PluralForms(PluralCategory c) : bits_(bit(c)) {}  // NOLINT: a single form is a set
    constexpr PluralForms operator|(PluralForms other) const { return PluralForms(std::uint8_t(bits_ | other.bits_)); }
    constexpr bool has(PluralCategory c) const { return (bits_ & bit(c)) != 0; }

private:
    constexpr explicit PluralForms(std::uint8_t bits) : bits_(bits) {}
    static constexpr std::uint8_t bit(PluralCategory c) { return std::uint8_t(1u << unsigned(c)); }
    std::uint8_t bits_ = 0;
};

constexpr PluralForms operator|(PluralCategory a, PluralCategory b) {
    return PluralForms(a) | PluralForms(b);
}

// The CLDR cardinal category of `count` in a catalogue locale ("ru", "zh_SG": the
// language before "_" decides). Languages ICU does not know have the category other.
PluralCategory pluralCategory(QStringView localeName, int count);

// The form a plural message shows: an exact form for 0, 1 and 2 when the message has it,
// in every locale; else the locale's category, falling back as the catalogue's rules say
// (two to few to other; any other category to other). `forms` must contain Other.
PluralCategory choosePluralForm(QStringView localeName, int count, PluralForms forms);

}  // namespace nimbara
