#pragma once
// A change source of any QObject type, given as object and signal, for elements that refresh on it.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

namespace qx {

class Listenable {
public:
    Listenable() = default;
    template <class T, class Signal>
    Listenable(T* source, Signal signal)
        : source_(source)
    {
        connect_ = [source, signal](QObject* receiver, std::function<void()> fn) {
            return QObject::connect(source, signal, receiver, [fn = std::move(fn)] { fn(); });
        };
    }

    bool isSet() const { return bool(connect_) && source_; }
    // Calls fn on each notification while both ends live.
    QMetaObject::Connection listen(QObject* receiver, std::function<void()> fn) const
    {
        if (!isSet())
            return {};
        return connect_(receiver, std::move(fn));
    }

private:
    QPointer<QObject> source_;
    std::function<QMetaObject::Connection(QObject*, std::function<void()>)> connect_;
};

} // namespace qx
