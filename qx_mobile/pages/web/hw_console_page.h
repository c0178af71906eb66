#pragma once
// Passes raw text commands through the instrument's web service to its hardware and logs what was sent,
// the acknowledgements and the hardware's answers, which arrive on the live channel as "ctrl_resp".
#include "qx_mobile/services/ws/qx_ws_client.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLineEdit;
class QListView;
class QPushButton;

namespace qx {
class ActiveSession;
}

namespace qx::web {

enum class LogKind { sent, resp, err, info };

struct LogLine {
    QDateTime time;
    QString text;
    LogKind kind = LogKind::info;
};

class HwConsolePage : public QWidget, public QxWsDataListener {
    Q_OBJECT
public:
    explicit HwConsolePage(ActiveSession* session, QWidget* parent = nullptr);
    ~HwConsolePage() override;

    const std::vector<LogLine>& lines() const { return lines_; }
    QLineEdit* input() const { return input_; }
    QPushButton* sendButton() const { return send_; }
    const QList<QPushButton*>& chips() const { return chips_; }
    bool sending() const { return sending_; }

    void send();

    void onSpectrum(const SpectrumFramePtr&) override { }
    void onCtrlResp(const QString& text) override;

private:
    void add(const QString& text, LogKind kind);
    void onWsState();

    QPointer<ActiveSession> session_;
    QPointer<QxWsClient> ws_;
    std::vector<LogLine> lines_;
    class LogModel* model_;
    QListView* log_;
    QLineEdit* input_;
    QPushButton* send_;
    QList<QPushButton*> chips_;
    bool sending_ = false;
};

} // namespace qx::web
