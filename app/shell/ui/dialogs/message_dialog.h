#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// Shows `message` under `title` in an AppDialog with the info icon and one filled
// action that closes it. Completes when the dialog closes (with no value).
// `closeLabel` is the catalogue's "Close" in the UI language.
QCoro::Task<QVariant> showMessageDialog(QWidget* context, QString title, QString message,
                                        QString closeLabel = QStringLiteral("Close"));

}  // namespace nimbara
