#pragma once

#include <QDateTime>
#include <QString>

namespace nimbara {

class AppLocalizations;

// A notice's creation as "date · time" in local time, in the catalogue's locale (its
// short formats), the time on a 24-hour clock when the system asks for one.
QString noticeWhenText(const QDateTime& created, const AppLocalizations* catalogue);

}  // namespace nimbara
