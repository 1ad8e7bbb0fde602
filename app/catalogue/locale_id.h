#pragma once

#include <QString>
#include <QStringView>

namespace nimbara {

// A UI locale as language, script and region codes in canonical form: deprecated
// subtags are replaced by their current ones ("in" reads as "id", "jw" as "jv",
// region "BU" as "MM"), language lower case, script title case, region upper case.
// QLocale is no use here: it expands "zh" to zh_Hans_CN and maps "jw" to C.
class LocaleId {
public:
    LocaleId() = default;
    explicit LocaleId(QStringView language, QStringView script = {}, QStringView region = {});

    // "zh_SG", "zh-Hant-HK", "pt_BR", "es-419": "_" and "-" both separate subtags.
    static LocaleId fromTag(QStringView tag);

    const QString& language() const { return language_; }
    const QString& script() const { return script_; }
    const QString& region() const { return region_; }
    bool isEmpty() const { return language_.isEmpty(); }

    // The codes that are present, joined by "_" ("zh_Hant_TW") or by "-" ("zh-Hant-TW").
    QString name() const;
    QString tag() const;

    friend bool operator==(const LocaleId&, const LocaleId&) = default;

private:
    QString language_;
    QString script_;
    QString region_;
};

}  // namespace nimbara
