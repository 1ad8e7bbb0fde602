#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace nimbara {

// A holder that is made on its first look-up: attachLazy() keeps the factory, and
// the first find() of the holder's kind runs it. The made holder lives as long as
// this slot (its parent is the slot unless the factory gave it another).
class LazyHolderSlot : public QObject {
public:
    explicit LazyHolderSlot(std::function<QObject*()> make, QObject* parent = nullptr)
        : QObject(parent), make_(std::move(make)) {}

    // The holder, made now when it does not exist yet. A look-up that comes back
    // here while the factory runs gets nothing.
    QObject* get() {
        if (!made_ && make_ && !making_) {
            making_ = true;
            QObject* holder = make_();
            making_ = false;
            if (holder && !holder->parent()) holder->setParent(this);
            made_ = holder;
        }
        return made_;
    }
    QObject* madeHolder() const { return made_; }

private:
    std::function<QObject*()> make_;
    QPointer<QObject> made_;
    bool making_ = false;
};

// Puts state holders into the widget tree: a holder attached to a widget is found by
// every widget below it, nearest first.
class ProviderScope {
public:
    template <typename T>
    static void attach(QWidget* scope, T* holder) {
        scope->setProperty(propertyName<T>(), QVariant::fromValue(static_cast<QObject*>(holder)));
    }

    // A holder of kind T made by `make` on its first look-up below `scope`.
    template <typename T>
    static LazyHolderSlot* attachLazy(QWidget* scope, std::function<T*()> make) {
        auto* slot = new LazyHolderSlot([make = std::move(make)]() -> QObject* { return make(); }, scope);
        scope->setProperty(propertyName<T>(), QVariant::fromValue(static_cast<QObject*>(slot)));
        return slot;
    }

    // Makes the holder of `slot` found below `scope` too (views placed over the
    // window, such as dialogs, that are not below the holders' own scope).
    template <typename T>
    static void attachSlot(QWidget* scope, LazyHolderSlot* slot) {
        scope->setProperty(propertyName<T>(), QVariant::fromValue(static_cast<QObject*>(slot)));
    }

    template <typename T>
    static T* find(const QWidget* from) {
        for (const QWidget* w = from; w; w = w->parentWidget()) {
            const QVariant v = w->property(propertyName<T>());
            if (!v.isValid()) continue;
            QObject* object = v.value<QObject*>();
            if (auto* holder = qobject_cast<T*>(object)) return holder;
            if (auto* slot = dynamic_cast<LazyHolderSlot*>(object))
                if (auto* holder = qobject_cast<T*>(slot->get())) return holder;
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
