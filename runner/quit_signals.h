#pragma once
// Turns the termination signals of a session's end (SIGTERM, SIGHUP, SIGINT) into an orderly quit.
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace qx {

class QuitSignals final : public QObject {
    Q_OBJECT
public:
    QuitSignals();
    ~QuitSignals() override;

signals:
    void quitRequested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace qx
