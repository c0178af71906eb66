#pragma once
// "Is my screen still shown?" for continuations after a wait: false once the widget is gone or
// the page holding it has been closed (even before its deferred deletion ran).
#include <QPointer>
#include <QWidget>
#include <utility>

namespace qx {

class ShownGuard {
public:
    explicit ShownGuard(const QWidget* widget)
        : widget_(widget)
    { }

    bool stillShown() const
    {
        if (!widget_)
            return false;
        for (const QWidget* w = widget_; w; w = w->parentWidget())
            if (w->property(kClosedMark).toBool())
                return false;
        return true;
    }
    explicit operator bool() const { return stillShown(); }

    // Set on a page when it is closed; everything inside it then counts as no longer shown.
    static constexpr const char* kClosedMark = "qxClosed";

private:
    QPointer<const QWidget> widget_;
};

// Wraps a continuation so that it ends quietly when the widget is no longer shown.
template <class F> auto whileShown(const QWidget* widget, F fn)
{
    return [guard = ShownGuard(widget), fn = std::move(fn)](auto&&... args) mutable {
        if (guard)
            fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace qx
