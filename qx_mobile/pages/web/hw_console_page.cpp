/*
 * Sends typed commands to the instrument and logs what happens to them. A command leaves through
 * the session's system API, whose result only reports the sending, while the instrument's answer
 * arrives separately over the live channel in onCtrlResp. Commands, results, answers and channel
 * notices all pass through add, which stores the line, tells the model and scrolls down. The page
 * listens to the channel from its constructor to its destructor, and the two must undo each other
 * exactly.
 */
#include "qx_mobile/pages/web/hw_console_page.h"

#include "qx_mobile/pages/web/web_parts.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/formatters.h"
#include "qx_mobile/utils/work_mode.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace qx::web {

namespace {

QFont mono(int px)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    return f;
}

// Info lines have no colour of their own and share the muted one with the time.
QColor kindColor(const QxColors& k, LogKind kind)
{
    switch (kind) {
    case LogKind::sent: return k.primary;
    case LogKind::resp: return k.ok;
    case LogKind::err: return k.alarm;
    case LogKind::info: break;
    }
    return k.textMuted;
}

// Paints the time in 10 px muted, then the text in 13 px mono in its kind's colour.
class LineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QxColors& k = QxColors::of(option.widget);
        const QString time = index.data(Qt::UserRole).toString() + QLatin1Char(' ');
        // The roles are an agreement with LogModel::data: UserRole carries the time as text,
        // UserRole + 1 the kind as a number.
        const auto kind = LogKind(index.data(Qt::UserRole + 1).toInt());
        QFont small = option.font;
        small.setPixelSize(10);
        // The painter is shared by the rows of the view, so its font and pen are put back at the
        // end.
        p->save();
        p->setFont(small);
        p->setPen(k.textMuted);
        const QRect r = option.rect.adjusted(4, 0, -4, 0);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, time);
        // Measured in the small font and with the trailing space. If the time takes 60 px, the
        // text starts 64 px from the row's left edge, 4 px of that being the margin.
        const int w = QFontMetrics(small).horizontalAdvance(time);
        p->setFont(mono(13));
        p->setPen(kindColor(k, kind));
        p->drawText(r.adjusted(w, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
    // The same size for any row, which setUniformItemSizes on the list relies on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return { 200, 22 }; }
};

} // namespace

// The log as rows; new lines are appended as one insert each.
class LogModel final : public QAbstractListModel {
public:
    // Holds a reference to the page's lines, not a copy, so the page's vector is the single store.
    explicit LogModel(const std::vector<LogLine>& lines, QObject* parent)
        : QAbstractListModel(parent)
        , lines_(lines)
    { }
    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(lines_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(lines_.size()))
            return {};
        const LogLine& l = lines_[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return l.text;
        // The formatter gets seconds, and dividing by 1000.0 keeps the fraction: 1500 ms becomes
        // 1.5.
        if (role == Qt::UserRole)
            return formatters::formatDeviceTime(Json(double(l.time.toMSecsSinceEpoch()) / 1000.0));
        if (role == Qt::UserRole + 1)
            return int(l.kind);
        return {};
    }
    void appended()
    {
        const int row = int(lines_.size()) - 1;
        beginInsertRows({}, row, row);
        endInsertRows();
    }

private:
    const std::vector<LogLine>& lines_;
};

// Accepts a null session: the page then opens without the live channel, and send does nothing.
HwConsolePage::HwConsolePage(ActiveSession* session, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , ws_(session ? &session->ws() : nullptr)
{
    setObjectName(QStringLiteral("hwConsolePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    column->addWidget(new TopBar(QStringLiteral("硬件控制台"), back, this));
    // The stack is looked up at the click, because the page is not yet placed in one while it is
    // being built.
    connect(back, &IconButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop(this);
    });

    model_ = new LogModel(lines_, this);
    log_ = new QListView(this);
    log_->setModel(model_);
    log_->setItemDelegate(new LineDelegate(log_));
    log_->setUniformItemSizes(true);
    log_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 12, 12);
    body->addWidget(log_, 1);

    auto* chipRow = new QHBoxLayout;
    for (const char* c : { "*chw!;", "*chs!;", "*rst!;" }) {
        auto* b = new QPushButton(QString::fromLatin1(c), this);
        b->setFont(mono(12));
        b->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; max-height: 28px; min-width: 0; }"));
        b->setCursor(Qt::PointingHandCursor);
        // A chip only fills the input; sending stays a separate step. input_ is created further
        // down, which works because the lambda reads it at the click.
        connect(b, &QPushButton::clicked, this, [this, text = QString::fromLatin1(c)] { input_->setText(text); });
        chipRow->addWidget(b);
        chips_.append(b);
    }
    chipRow->addStretch(1);
    body->addLayout(chipRow);

    auto* inputRow = new QHBoxLayout;
    input_ = new QLineEdit(this);
    input_->setFont(mono(14));
    input_->setPlaceholderText(QStringLiteral("命令（如 *rst!;）"));
    connect(input_, &QLineEdit::returnPressed, this, &HwConsolePage::send);
    send_ = new QPushButton(QStringLiteral("发送"), this);
    send_->setProperty("qxKind", QStringLiteral("filled"));
    connect(send_, &QPushButton::clicked, this, &HwConsolePage::send);
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(send_);
    body->addLayout(inputRow);
    column->addLayout(body, 1);

    if (ws_) {
        // The listener is in place before the subscription, so an early answer finds someone to
        // take it.
        ws_->addDataListener(this);
        connect(ws_, &QxWsClient::stateChanged, this, &HwConsolePage::onWsState);
        ws_->subscribe(QStringLiteral("ctrl_resp"));
    }
    // Has to come after the model and the view are made, since add uses both.
    add(QStringLiteral("提示：命令透传到解调仪硬件（UDP 8193）。响应经实时通道回显。"), LogKind::info);
}

// Listener and signal are taken off before unsubscribing, so a callback during that call cannot
// reach a page that is being destroyed.
HwConsolePage::~HwConsolePage()
{
    if (ws_) {
        ws_->removeDataListener(this);
        QObject::disconnect(ws_, nullptr, this, nullptr);
        ws_->unsubscribe(QStringLiteral("ctrl_resp"));
    }
}

// Answers are logged in the order they arrive and are not matched to a command.
void HwConsolePage::onCtrlResp(const QString& text) { add(text, LogKind::resp); }

// A signalled change to any state but open adds a line, so reconnecting followed by connecting
// gives two. Coming back to open adds none.
void HwConsolePage::onWsState()
{
    if (ws_ && ws_->state() != WsState::open)
        add(QStringLiteral("实时通道断开，响应可能无法回显（重连中）"), LogKind::info);
}

void HwConsolePage::add(const QString& text, LogKind kind)
{
    lines_.push_back({ QDateTime::currentDateTime(), text, kind });
    model_->appended();
    // After the new row is laid out.
    QTimer::singleShot(0, this, [this] { log_->scrollToBottom(); });
}

// Sends one command at a time. The Enter key still gets here while the button is disabled, so
// sending_ is the actual guard.
void HwConsolePage::send()
{
    const QString cmd = input_->text().trimmed();
    if (cmd.isEmpty() || sending_ || !session_)
        return;
    sending_ = true;
    send_->setEnabled(false);
    // Logged before the request goes out, so the command stands above its result.
    add(QStringLiteral("> ") + cmd, LogKind::sent);
    QPointer<HwConsolePage> self(this);
    // The session can end while the request is under way, independently of the page, so it has a
    // guard of its own.
    QPointer<ActiveSession> session = session_;
    session_->systemApi().sendDaqCmd(cmd, this, [self, session, cmd](const Result<void>& r) {
        if (!self)
            return;
        if (!r.isOk()) {
            self->add(QStringLiteral("下发失败：") + r.error().userMessage(), LogKind::err);
        } else {
            self->add(QStringLiteral("已下发（响应见下方）"), LogKind::info);
            // Runs after a successful sending only. A command that stands for a work mode updates
            // the mode the session remembers; others yield no token and change nothing.
            if (const std::optional<QString> mode = work_mode::modeTokenFromCommand(cmd); mode && session)
                session->rememberMode(*mode);
        }
        // Reached on success and failure alike. If sending_ stayed set on either path, later
        // commands would be refused.
        self->input_->clear();
        self->sending_ = false;
        self->send_->setEnabled(true);
    });
}

} // namespace qx::web
