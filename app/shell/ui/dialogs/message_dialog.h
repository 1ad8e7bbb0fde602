#pragma once

#include <QString>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// Shows `message` under `title` in an AppDialog with the info icon and one filled
// action that closes it. Completes when the dialog closes (with no value).
// The action's label is the catalogue's `closeButton` in the UI language of
// `context` (English only when no catalogue answers), unless `closeLabel` is given.
QCoro::Task<QVariant> showMessageDialog(QWidget* context, QString title, QString message,
                                        std::optional<QString> closeLabel = std::nullopt);

}  // namespace nimbara
