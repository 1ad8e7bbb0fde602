#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace nimbara {

// Puts state holders into the widget tree: a holder attached to a widget is found by
// every widget below it, nearest first.
class ProviderScope {
public:
    template <typename T>
    static void attach(QWidget* scope, T* holder) {
        scope->setProperty(propertyName<T>(), QVariant::fromValue(static_cast<QObject*>(holder)));
    }

    template <typename T>
    static T* find(const QWidget* from) {
        for (const QWidget* w = from; w; w = w->parentWidget()) {
            const QVariant v = w->property(propertyName<T>());
            if (v.isValid())
                if (auto* holder = qobject_cast<T*>(v.value<QObject*>())) return holder;
        }
        return nullptr;
    }

private:
    template <typename T>
    static const char* propertyName() {
        return T::staticMetaObject.className();
    }
};

}  // namespace nimbara
