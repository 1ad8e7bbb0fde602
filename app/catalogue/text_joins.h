#pragma once

#include <QString>
#include <QStringView>

namespace nimbara {

class AppLocalizations;

// How a view joins catalogue texts that it shows side by side as one line. The texts carry
// no blank or separator at their ends; the catalogue's language decides what stands between
// them, so that every locale composes the same way.
class TextJoins {
public:
    // The blanks of a line built as lead-in, title, conjunction, title (the registration
    // consent: "I accept the", "Terms of Use", "and", "Privacy Policy"). Languages written
    // without blanks between words put none there (ja, th, zh), or only where they break
    // phrases: Khmer before its conjunction, Burmese after the lead-in and after the
    // conjunction, which closes the word before it.
    struct ListSpacing {
        QString afterLead;
        QString beforeConjunction;
        QString afterConjunction;
    };
    static ListSpacing listSpacing(const AppLocalizations& texts);

    // A status word and the label it qualifies as one title ("Active" and "Membership"):
    // a blank where the word stands before its noun as in English; nothing in languages
    // that write such compounds without blanks; elsewhere the word would have to follow
    // the noun or take an ending, and " · " makes the pair read as status and label.
    static QString statusWithLabel(const AppLocalizations& texts, const QString& status, const QString& label);
};

}  // namespace nimbara
