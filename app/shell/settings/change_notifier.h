#pragma once

#include <QObject>

namespace nimbara {

// Base of the state holders: views connect to changed() and rebuild.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyListeners() { emit changed(); }

signals:
    void changed();
};

}  // namespace nimbara
