#pragma once
// The diagnostics of a web session: login and services, data health, the UDP senders and instruments the
// instrument sees, its raw statistics text, and for administrators the way into the hardware console.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace qx {
class ActiveSession;
class FullscreenSlot;
template <class T> class TypedSlot;
} // namespace qx

namespace qx::web {

class DiagBody;

class DiagPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStatsPeriodMs = 15000;
    explicit DiagPage(QWidget* parent = nullptr);

    const std::optional<QString>& statsText() const { return stats_; }
    FullscreenSlot* slot() const;
    // The page's inline content, for tests: labels by object name ("kv:<label>").
    QWidget* content() const;
    // Opens the hardware console over this page.
    void openConsole();

protected:
    void showEvent(QShowEvent* e) override;

private:
    ActiveSession* session() const;
    void loadStats();
    void refresh();

    TypedSlot<DiagBody>* slot_;
    QTimer statsTimer_;
    std::optional<QString> stats_;
    bool started_ = false;
    QPointer<ActiveSession> bound_;
};

} // namespace qx::web
