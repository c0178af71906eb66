/*
 * Sends built-in or typed commands through a callback and shows the controller's command log with
 * the current target. The tab itself is a thin shell: its slot builds CmdContent, which holds the
 * widgets, and the tab's accessors reach through to that content. Nothing is added to the log here
 * when a command is sent; rows appear when the controller's changed signal leads to refresh(),
 * which has the model read the log again. Line and target texts come from static functions of the
 * tab.
 */
#include "qx_mobile/pages/raw/raw_cmd_tab.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qx {

// The controller's command log as list rows; reset at most once per frame by the tab's refresh.
class CmdLogModel final : public QAbstractListModel {
public:
    // The widget is both the QObject parent, which ends the model's life with it, and the place
    // the theme colours are looked up for. The rows are loaded at once, so a new view starts
    // filled.
    CmdLogModel(RawDaqController* daq, QWidget* colourPlace)
        : QAbstractListModel(colourPlace)
        , daq_(daq)
        , place_(colourPlace)
    {
        take();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(lines_.size()); }

    // Only text and text colour are answered. An error outranks the direction, so a failed
    // outgoing command takes the alarm colour, not the primary one.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(lines_.size()))
            return {};
        const Row& r = lines_[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return r.text;
        if (role == Qt::ForegroundRole) {
            const QxColors& k = QxColors::of(place_);
            return r.error ? k.alarm : r.outgoing ? k.primary : k.text;
        }
        return {};
    }

    // True when the rows changed.
    bool refresh()
    {
        // Keeps the old rows for the comparison, since take() rebuilds the list from scratch.
        std::vector<Row> before = std::move(lines_);
        take();
        // Changes unrelated to the log end here. A reset would drop the view's selection each
        // time, and refresh() in the content relies on the result to decide about scrolling.
        if (before == lines_)
            return false;
        beginResetModel();
        endResetModel();
        return true;
    }

private:
    // The comparison covers the text and both flags, so a row that differs only in its error state
    // still counts as a change.
    struct Row {
        QString text;
        bool outgoing = false;
        bool error = false;
        bool operator==(const Row&) const = default;
    };
    // Copies the whole log, formatting each note once here instead of at every paint. A controller
    // that is gone leaves the list empty.
    void take()
    {
        lines_.clear();
        if (!daq_)
            return;
        for (const CmdNote& n : daq_->commandLink().cmdLog())
            lines_.push_back({ RawCmdTab::logLine(n), n.outgoing, n.error.has_value() });
    }
    QPointer<RawDaqController> daq_;
    QWidget* place_;
    std::vector<Row> lines_;
};

namespace {

// Equal minimum and maximum heights pin the button at 28 px, whatever the application's style asks
// for.
QPushButton* toolButton(const QString& label, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; max-height: 28px; min-width: 0; padding: 0 8px;"
                                    " font-size: 12px; }"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QFont monoFont(int px)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    return f;
}

} // namespace

// One copy of the tab's content.
class CmdContent final : public QWidget {
public:
    CmdContent(RawDaqController* daq, RawCmdTab::CommandStep onCommand)
        : daq_(daq)
        , onCommand_(std::move(onCommand))
    {
        setObjectName(QStringLiteral("cmdContent"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        auto* targetRow = new QHBoxLayout;
        target_ = new QLabel(this);
        target_->setProperty("qxRole", QStringLiteral("fieldLabel"));
        // The slot's help and full-screen buttons sit over the right end of this line.
        targetRow->setContentsMargins(0, 6, 72, 0);
        targetRow->addWidget(target_, 1);
        column->addLayout(targetRow);

        // One row of buttons per group. A button hands over the command alone, while its face
        // shows label and command together, as in "网络 *net?;".
        for (const HwCmdGroup& g : RawCmdTab::builtInCommands()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* label = new QLabel(g.label, this);
            label->setProperty("qxRole", QStringLiteral("fieldLabel"));
            row->addWidget(label);
            for (const HwCmd& c : g.commands) {
                auto* b = toolButton(c.label + QLatin1Char(' ') + c.command, this);
                b->setProperty("qxCommand", c.command);
                // The command is captured by value, so the handler does not depend on the loop
                // variable.
                connect(b, &QPushButton::clicked, this, [this, cmd = c.command] {
                    if (onCommand_)
                        onCommand_(cmd);
                });
                buttons_.append(b);
                row->addWidget(b);
            }
            row->addStretch(1);
            column->addLayout(row);
        }

        auto* inputRow = new QHBoxLayout;
        input_ = new QLineEdit(this);
        input_->setPlaceholderText(QStringLiteral("命令"));
        input_->setFont(monoFont(13));
        input_->setStyleSheet(QStringLiteral("QLineEdit { padding: 5px 8px; } QLineEdit:focus { padding: 4px 7px; }"));
        send_ = toolButton(QStringLiteral("发送"), this);
        // Enter and the button share one handler, so trimming and the empty check apply to both.
        connect(input_, &QLineEdit::returnPressed, this, &CmdContent::sendCustom);
        connect(send_, &QPushButton::clicked, this, &CmdContent::sendCustom);
        inputRow->addWidget(input_, 1);
        inputRow->addWidget(send_);
        column->addLayout(inputRow);

        auto* replyRow = new QHBoxLayout;
        auto* caption = new QLabel(QStringLiteral("响应"), this);
        caption->setProperty("qxRole", QStringLiteral("fieldLabel"));
        clear_ = toolButton(QStringLiteral("清除"), this);
        // Empties the controller's log, not the model; the rows on screen go with the next
        // refresh().
        connect(clear_, &QPushButton::clicked, this, [this] {
            if (daq_)
                daq_->commandLink().clearCmdLog();
        });
        replyRow->addWidget(caption, 1);
        replyRow->addWidget(clear_);
        column->addLayout(replyRow);

        empty_ = new QLabel(QStringLiteral("无返回文本"), this);
        empty_->setProperty("qxRole", QStringLiteral("hint"));
        empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(empty_);
        model_ = new CmdLogModel(daq_, this);
        log_ = new QListView(this);
        log_->setModel(model_);
        log_->setFont(monoFont(12));
        // Lets the view measure one row and use that size for the rest, which suits a long log. It
        // holds only while rows share one height, so a wrapped or taller entry would need this
        // switched off.
        log_->setUniformItemSizes(true);
        log_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        log_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        log_->setSpacing(1);
        column->addWidget(log_, 1);
        column->addStretch(0);
        showTexts();
        // A freshly built tab starts at the newest entry.
        if (model_->rowCount({}) > 0)
            QTimer::singleShot(0, log_, [log = log_] { log->scrollToBottom(); });
    }

    void refresh()
    {
        // Has to be read before the model changes, because new rows move the end of the scroll
        // range. A reader who has scrolled up is left alone; one at the end follows the newest
        // entry.
        const bool atEnd = isAtEnd();
        // The order of the operands matters: with atEnd first, a scrolled-up view would skip the
        // model's refresh altogether.
        if (model_->refresh() && atEnd)
            log_->scrollToBottom();
        showTexts();
    }

    // Surrounding blanks are removed and an input of blanks alone is ignored. The command is
    // otherwise passed on as typed, with no terminator added.
    void sendCustom()
    {
        const QString text = input_->text().trimmed();
        if (text.isEmpty())
            return;
        input_->clear();
        if (onCommand_)
            onCommand_(text);
    }

    QLabel* target_;
    QList<QPushButton*> buttons_;
    QLineEdit* input_;
    QPushButton* send_;
    QPushButton* clear_;
    QLabel* empty_;
    QListView* log_;

private:
    // Allows 2 px of slack: with a maximum of 100, a value of 98 counts as the end and 97 does
    // not. A log that fits the view has nothing to scroll and counts as at the end.
    bool isAtEnd() const
    {
        const QScrollBar* bar = log_->verticalScrollBar();
        return bar->value() >= bar->maximum() - 2;
    }
    // Run on building and on each refresh. An address that is not known keeps its placeholder, so
    // with neither one the line reads "目标 未知:8193，从 未选".
    void showTexts()
    {
        QString source = QStringLiteral("未知"), from = QStringLiteral("未选");
        if (daq_) {
            if (const auto s = daq_->sourceFilter().sourceIp())
                source = *s;
            if (const auto f = daq_->commandLink().sendIp())
                from = *f;
        }
        const QString t = QStringLiteral("目标 ") + RawCmdTab::routeText(source, from);
        // Refreshes may come often, so the label is touched only when its text differs.
        if (target_->text() != t)
            target_->setText(t);
        // The hint and the list take turns: exactly one of them is meant to be shown, depending on
        // whether the model has rows.
        const bool none = model_->rowCount({}) == 0;
        empty_->setVisible(none);
        log_->setVisible(!none);
    }
    QPointer<RawDaqController> daq_;
    RawCmdTab::CommandStep onCommand_;
    CmdLogModel* model_;
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order here is the order of the rows and buttons.
const QList<HwCmdGroup>& RawCmdTab::builtInCommands()
{
    static const QList<HwCmdGroup> groups = {
        { QStringLiteral("基础"),
            { { QStringLiteral("切波长"), QStringLiteral("*chw!;") },
                { QStringLiteral("切光谱"), QStringLiteral("*chs!;") },
                { QStringLiteral("复位"), QStringLiteral("*rst!;") },
                { QStringLiteral("暂停"), QStringLiteral("*pau!;") } } },
        { QStringLiteral("查询"), { { QStringLiteral("网络"), QStringLiteral("*net?;") } } },
    };
    return groups;
}

// Parts are joined by single blanks, and a missing address or error leaves no gap: a sent "*net?;"
// with neither reads as the clock followed by "发 *net?;".
QString RawCmdTab::logLine(const CmdNote& n)
{
    QString line = n.clock() + QLatin1Char(' ') + (n.outgoing ? QStringLiteral("发") : QStringLiteral("收"));
    if (n.address)
        line += QLatin1Char(' ') + *n.address;
    line += QLatin1Char(' ') + n.text;
    if (n.error)
        line += QLatin1Char(' ') + *n.error;
    return line;
}

QString RawCmdTab::routeText(const QString& source, const QString& from)
{
    return source + QStringLiteral(":8193，从 ") + from;
}

// The factory reads daq_ and onCommand_ through this whenever it builds a content, so both must be
// set before that happens. Each content gets its own copy of the callback.
RawCmdTab::RawCmdTab(RawDaqController* daq, CommandStep onCommand, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onCommand_(std::move(onCommand))
    , slot_(new TypedSlot<CmdContent>(
          QStringLiteral("命令"), FullscreenFit::fill, [this](bool) { return new CmdContent(daq_, onCommand_); }, this))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
    slot_->setHelp(new HelpButton(QStringLiteral("commands"), true));
    // Without a controller there is nothing to listen to; the content keeps the placeholders and
    // the empty log it was built with.
    if (daq_)
        slot_->setListenable(
            Listenable(daq_.data(), &RawDaqController::changed), [](CmdContent* content, bool) { content->refresh(); });
}

FullscreenSlot* RawCmdTab::slot() const { return slot_; }
// This and the accessors below ask the slot for its content at each call instead of storing
// widgets, so they follow whichever content the slot returns.
QString RawCmdTab::targetText() const { return slot_->content()->target_->text(); }
QLineEdit* RawCmdTab::input() const { return slot_->content()->input_; }
QList<QPushButton*> RawCmdTab::commandButtons() const { return slot_->content()->buttons_; }
QPushButton* RawCmdTab::sendButton() const { return slot_->content()->send_; }
QPushButton* RawCmdTab::clearButton() const { return slot_->content()->clear_; }
QListView* RawCmdTab::logView() const { return slot_->content()->log_; }
QLabel* RawCmdTab::emptyText() const { return slot_->content()->empty_; }

void RawCmdTab::sendCustom() { slot_->content()->sendCustom(); }

} // namespace qx
