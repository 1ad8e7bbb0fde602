#pragma once

#include "app/catalogue/app_localizations_delegate.h"
#include "app/catalogue/locale_id.h"

#include <QString>
#include <QStringView>
#include <QVariantList>

#include <memory>
#include <optional>
#include <span>

class QWidget;

namespace nimbara {

// The text catalogue of one UI locale: one concrete class per locale (generated from
// app/catalogue/texts), one operation per key. Text keys return a constant, message keys
// put their parameters into the locale's text, plural keys pick the form for a count.
// Key operations never fail. Catalogues are immutable.
class AppLocalizations {
public:
    enum class KeyKind { Text, Message, Plural };
    enum class ParamType { Int, Text };
    struct KeyParam {
        QStringView name;
        ParamType type;
    };
    // One key of the catalogue, for the views that choose a key at run time and for tools.
    struct Key {
        QStringView name;
        KeyKind kind;
        std::span<const KeyParam> params;
        // Calls the key's operation; the arguments were checked against `params`.
        QString (*invoke)(const AppLocalizations& catalogue, const QVariantList& args);
    };

    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // The locale name of the class ("en", "zh_SG"); plural messages use its rules.
    const QString& localeName() const { return localeName_; }

    // The stateless delegate through which a localisation scope loads catalogues.
    static const AppLocalizationsDelegate delegate;

    // The catalogue for a view: that of the nearest scope at or above it (see provide),
    // else the process-wide current catalogue; nullptr when that has none.
    static std::shared_ptr<const AppLocalizations> of(const QWidget* view);
    // The same, with the English catalogue where there is none: never nullptr.
    static std::shared_ptr<const AppLocalizations> ofOrEnglish(const QWidget* view);
    // Makes `scope` a localisation scope: views at and below it get `catalogue`, or
    // nullptr for a locale without a catalogue (outer scopes are not asked then).
    static void provide(QWidget* scope, std::shared_ptr<const AppLocalizations> catalogue);
    // The process-wide current catalogue (see CurrentLocalizations).
    static std::shared_ptr<const AppLocalizations> current();
    static void setCurrent(const LocaleId& locale);

    // Every key in catalogue order, and one by name.
    static std::span<const Key> keys();
    static const Key* findKey(QStringView name);

    // The text of a key chosen at run time. Integer parameters take anything that
    // converts to an int (42, "42"), text parameters anything with a text form. Nothing
    // when the key is unknown or the arguments do not fit its parameters.
    std::optional<QString> byName(QStringView key, const QVariantList& args = {}) const;

    // One operation per key, in catalogue order.
#include "app/catalogue/app_localizations_keys.inc"

protected:
    explicit AppLocalizations(QString localeName);

private:
    const QString localeName_;
};

// The 26 language codes that have a catalogue, in the order of the language list.
std::span<const QStringView> supportedLanguageCodes();

// True when the locale's language code is one of supportedLanguageCodes().
bool isSupportedLanguage(const LocaleId& locale);

// A new catalogue of the class that serves the locale: AppLocalizationsZhSg for zh with
// region SG, else the class of the language alone (zh in any other script or region is
// the Traditional catalogue). Throws UnsupportedLocaleError for any other language.
std::unique_ptr<AppLocalizations> localizationsForLocale(const LocaleId& locale);

}  // namespace nimbara
