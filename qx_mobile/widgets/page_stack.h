#pragma once
// Pages over the window: the home stays at the bottom, pushed pages cover it until popped.
// The pages below stay alive underneath.
#include <QStackedWidget>

namespace qx {

class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* home, QWidget* parent = nullptr);

    // The nearest stack above the place; none outside any stack.
    static PageStack* of(const QWidget* place);

    // Takes the page, marks it as a page (opaque background) and shows it on top.
    void push(QWidget* page);
    // Closes the top page (never the home); false when only the home is left.
    bool pop();
    // Closes the given page when it is the top one.
    bool pop(QWidget* page);
    QWidget* top() const;
    QWidget* home() const { return home_; }
    int depth() const { return count(); }

    // Marks a widget as a page: it paints the page background of the palette.
    static void markPage(QWidget* page);

signals:
    void pagesChanged();

private:
    QWidget* home_;
};

} // namespace qx
