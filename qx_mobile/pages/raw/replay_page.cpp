#include "qx_mobile//pages/raw/replay_page.h"
#include "qx_mobile/widgets/frame_coalescer.h"

#include "qx_mobile/pages/raw/save_dir_bar.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/record/recorder_panel.h"
#include "qx_mobile/services/rawdaq/replay/replay_packets.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/saved_file_row.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace qx {

namespace {

constexpr double kLowSpeed = 0.1;
constexpr double kHighSpeed = 100.0;
constexpr int kSliderSteps = 1000;
constexpr int kTableMinWidth = 738;

QPushButton* chip(const QString& label, QWidget* parent)
{
    QPushButton* b = save_tool::make(label, parent);
    b->setCheckable(true);
    b->setFixedHeight(28);
    return b;
}

void setTextIfChanged(QLabel* l, const QString& text)
{
    if (l->text() != text)
        l->setText(text);
    l->setVisible(!text.isEmpty());
}

} // namespace

namespace replay_page {

double speedT(double speed)
{
    const double s = std::clamp(speed, kLowSpeed, kHighSpeed);
    return std::clamp((std::log(s) - std::log(kLowSpeed)) / (std::log(kHighSpeed) - std::log(kLowSpeed)), 0.0, 1.0);
}

double speedOf(double position)
{
    const double p = std::clamp(position, 0.0, 1.0);
    return std::clamp(
        std::exp(std::log(kLowSpeed) + p * (std::log(kHighSpeed) - std::log(kLowSpeed))), kLowSpeed, kHighSpeed);
}

QString speedText(double speed) { return num::fixed(speed, speed < 10 ? 1 : 0) + QStringLiteral("×"); }

QString rateLine(double hz, qint64 sent)
{
    return QStringLiteral("实发 ") + num::fixed(std::round(hz), 0) + QStringLiteral(" Hz，已发 ")
        + QString::number(sent) + QStringLiteral(" 帧。最高 500 kHz。");
}

std::vector<SavedFile> replayFiles(const QString& folder)
{
    std::vector<SavedFile> out;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return out;
    for (const QFileInfo& i : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!replayCanOpen(i.fileName()))
            continue;
        out.push_back({ i.fileName(), i.absoluteFilePath(), i.size(), i.lastModified().toUTC() });
    }
    std::stable_sort(out.begin(), out.end(), [](const SavedFile& a, const SavedFile& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
    });
    return out;
}

std::vector<SavedFile> shownFiles(const std::vector<SavedFile>& all, bool rawOnly, const QString& filter)
{
    const QString f = filter.trimmed().toLower();
    std::vector<SavedFile> out;
    for (const SavedFile& s : all)
        if ((!rawOnly || replayKeepsRawFile(s.name)) && (f.isEmpty() || s.name.toLower().contains(f)))
            out.push_back(s);
    return out;
}

QStringList playOrder(const QSet<QString>& ticked, const std::vector<SavedFile>& all)
{
    QStringList order;
    for (ReplayDemo d : replayDemos())
        if (ticked.contains(QString::fromLatin1(replayDemoInfo(d).key)))
            order << QString::fromLatin1(replayDemoInfo(d).key);
    for (const SavedFile& f : all)
        if (ticked.contains(f.path))
            order << f.path;
    return order;
}

double hintHz(const QSet<QString>& ticked)
{
    for (ReplayDemo d : replayDemos())
        if (ticked.contains(QString::fromLatin1(replayDemoInfo(d).key)))
            return replayDemoInfo(d).hz;
    return 50;
}

QString note(const QSet<QString>& ticked, const QString& status, bool playing)
{
    for (ReplayDemo d : replayDemos()) {
        const ReplayDemoInfo& info = replayDemoInfo(d);
        if (info.label == status || (!playing && ticked.contains(QString::fromLatin1(info.key))))
            return info.description;
    }
    return {};
}

} // namespace replay_page

ReplayPage::ReplayPage(RawDaqController* daq, ReplayPlayer* player, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , player_(player)
    , frame_(new FrameCoalescer(this, [this] { refresh(); }))
{
    const bool playing = player_ && player_->playing();
    broadcastOn_ = player_ && player_->target() && player_->target()->broadcast;
    build();
    port_->setText(QString::number(playing && player_->target() ? player_->target()->port
            : daq_                                              ? daq_->settings().listenPort
                                                                : DaqSettings::kDefaultListenPort));
    if (player_)
        connect(player_, &ReplayPlayer::changed, this, [this] { poke(); });
    if (RecorderPanel* rec = save_tool::recorderOf(daq_))
        connect(rec, &RecorderPanel::changed, this, [this] { poke(); });
    if (daq_)
        connect(daq_, &RawDaqController::changed, this, [this] {
            if (!portEdited_ && !(player_ && player_->playing())) {
                const QString p = QString::number(daq_->settings().listenPort);
                if (port_->text() != p)
                    port_->setText(p);
            }
            poke();
        });
    refresh();
}

ReplayPage::~ReplayPage() = default;

void ReplayPage::build()
{
    QWidget* inner = scrollingBody(this);
    inner->setObjectName(QStringLiteral("replayPage"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    column->addWidget(makeLabel(QStringLiteral("按仪器的 UDP 帧重发。定点默认打到本机，广播打到 255.255.255.255。"),
        { .wrap = true, .fontPx = 13 }, inner));

    buildControls(column, inner);
    buildSpeedRow(column, inner);

    rate_ = makeLabel(QString(), { .wrap = true, .fontPx = 13 }, inner);
    status_ = makeLabel(QString(), { .wrap = true, .fontPx = 13 }, inner);
    self_ = makeLabel(QStringLiteral("发给自己。换到「波长」或「高速」页就能看到，回放不会因为离开这一页而停。"),
        { .wrap = true, .fontPx = 12 }, inner);
    playerError_ = makeLabel(QString(), { .wrap = true, .fontPx = 13 }, inner);
    pageError_ = makeLabel(QString(), { .wrap = true, .fontPx = 13 }, inner);
    for (QLabel* l : { rate_, status_, self_, playerError_, pageError_ })
        column->addWidget(l);

    buildDemos(column, inner);
    buildFileList(column, inner);
}

// Broadcast, address and port, loop, play and pause.
void ReplayPage::buildControls(QVBoxLayout* column, QWidget* inner)
{
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    broadcast_ = chip(QStringLiteral("广播"), inner);
    address_ = new QLineEdit(QStringLiteral("127.0.0.1"), inner);
    address_->setPlaceholderText(QStringLiteral("地址"));
    address_->setAccessibleName(QStringLiteral("地址"));
    address_->setFixedWidth(160);
    port_ = new QLineEdit(inner);
    port_->setPlaceholderText(QStringLiteral("端口"));
    port_->setAccessibleName(QStringLiteral("端口"));
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    port_->setFixedWidth(90);
    loop_ = chip(QStringLiteral("循环"), inner);
    play_ = new QPushButton(QStringLiteral("播放"), inner);
    play_->setProperty("qxKind", QStringLiteral("filled"));
    pause_ = new QPushButton(QStringLiteral("暂停"), inner);
    for (QWidget* w : std::initializer_list<QWidget*> { broadcast_, address_, port_, loop_, play_, pause_ })
        controls->addWidget(w);
    controls->addStretch(1);
    column->addLayout(controls);
    connect(broadcast_, &QAbstractButton::clicked, this, [this] {
        if (!(player_ && player_->playing()))
            broadcastOn_ = !broadcastOn_;
        poke();
    });
    connect(port_, &QLineEdit::textEdited, this, [this] { portEdited_ = true; });
    connect(loop_, &QAbstractButton::clicked, this, [this] {
        if (player_)
            player_->setLoop(!player_->loop());
        poke();
    });
    connect(play_, &QPushButton::clicked, this, [this] { toggle(); });
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (player_)
            player_->togglePause();
    });
}

// The speed slider between its two ends, with the speed it gives.
void ReplayPage::buildSpeedRow(QVBoxLayout* column, QWidget* inner)
{
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(makeLabel(QStringLiteral("0.1×"), { .wrap = true, .fontPx = 12 }, inner));
    slider_ = new QSlider(Qt::Horizontal, inner);
    slider_->setRange(0, kSliderSteps);
    slider_->setValue(int(std::lround(replay_page::speedT(player_ ? player_->speed() : 1.0) * kSliderSteps)));
    speedRow->addWidget(slider_, 1);
    speedRow->addWidget(makeLabel(QStringLiteral("100×"), { .wrap = true, .fontPx = 12 }, inner));
    speed_ = makeLabel(QString(), { .wrap = true, .fontPx = 13 }, inner);
    speed_->setWordWrap(false);
    speed_->setMinimumWidth(52);
    speedRow->addWidget(speed_);
    column->addLayout(speedRow);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (player_)
            player_->setSpeed(replay_page::speedOf(double(v) / kSliderSteps));
        poke();
    });
}

// One tick box per demonstration, under a heading per kind.
void ReplayPage::buildDemos(QVBoxLayout* column, QWidget* inner)
{
    std::optional<ReplayDemoKind> kind;
    for (ReplayDemo d : replayDemos()) {
        const ReplayDemoInfo& info = replayDemoInfo(d);
        if (info.kind != kind) {
            kind = info.kind;
            auto* heading
                = makeLabel(info.kind == ReplayDemoKind::strain ? QStringLiteral("应变演示（1 kHz 以下，看波长趋势）")
                                                                : QStringLiteral("振动演示（看高速页的频谱）"),
                    { .wrap = true, .fontPx = 13 }, inner);
            heading->setProperty("qxRole", QStringLiteral("fieldLabel"));
            column->addWidget(heading);
        }
        auto* box = new QCheckBox(
            info.label + QStringLiteral("  ") + num::fixed(std::round(info.hz), 0) + QStringLiteral(" Hz"), inner);
        demos_[size_t(d)] = box;
        column->addWidget(box);
        connect(box, &QCheckBox::clicked, this,
            [this, key = QString::fromLatin1(info.key)](bool on) { setTicked(key, on); });
    }
    note_ = makeLabel(QString(), { .wrap = true, .fontPx = 12 }, inner);
    note_->setProperty("qxRole", QStringLiteral("hint"));
    column->addWidget(note_);
}

// The saved files, filtered, with a tick per file.
void ReplayPage::buildFileList(QVBoxLayout* column, QWidget* inner)
{
    column->addWidget(makeLabel(QStringLiteral("已保存的文件"), { .wrap = true, .fontPx = 14 }, inner));
    auto* filterRow = new QHBoxLayout;
    filter_ = new QLineEdit(inner);
    filter_->setPlaceholderText(QStringLiteral("过滤"));
    filter_->setAccessibleName(QStringLiteral("过滤"));
    filter_->setClearButtonEnabled(true);
    rawOnly_ = chip(QStringLiteral("只看可播放的原数"), inner);
    rawOnly_->setChecked(true);
    filterRow->addWidget(filter_, 1);
    filterRow->addWidget(rawOnly_);
    column->addLayout(filterRow);
    connect(filter_, &QLineEdit::textEdited, this, [this] { poke(); });
    connect(rawOnly_, &QAbstractButton::clicked, this, [this] { poke(); });

    empty_ = makeLabel(QString(), { .wrap = true, .fontPx = 13 }, inner);
    column->addWidget(empty_);
    model_ = new SavedFilesModel(this);
    table_ = savedFilesTable(model_, inner);
    table_->setMinimumWidth(kTableMinWidth);
    column->addWidget(table_);
    column->addStretch(1);
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.row() < int(model_->rows().size())) {
            const SavedFileRow& r = model_->rows()[size_t(i.row())];
            setTicked(r.file.path, !r.picked);
        }
    });
}

void ReplayPage::poke() { frame_->poke(); }
void ReplayPage::refreshNow() { refresh(); }

void ReplayPage::setTicked(const QString& item, bool on)
{
    if (on)
        ticked_.insert(item);
    else
        ticked_.remove(item);
    poke();
}

void ReplayPage::refresh()
{
    const bool playing = player_ && player_->playing();
    broadcast_->setChecked(broadcastOn_);
    broadcast_->setEnabled(!playing);
    address_->setVisible(!broadcastOn_);
    address_->setEnabled(!playing);
    port_->setEnabled(!playing);
    loop_->setChecked(player_ && player_->loop());
    play_->setText(playing ? QStringLiteral("停止") : QStringLiteral("播放"));
    pause_->setVisible(playing);
    pause_->setText(player_ && player_->paused() ? QStringLiteral("继续") : QStringLiteral("暂停"));

    const double speed = player_ ? player_->speed() : 1.0;
    setTextIfChanged(speed_, replay_page::speedText(speed));
    const double hz = playing ? player_->measuredHz() : replayRateHz(replay_page::hintHz(ticked_), speed);
    setTextIfChanged(rate_, replay_page::rateLine(hz, player_ ? player_->sent() : 0));
    setTextIfChanged(status_, player_ ? player_->status() : QString());
    self_->setVisible(playing && player_->selfAddress().has_value());
    const QxColors& k = QxColors::of(this);
    const QString alarm = QStringLiteral("QLabel { font-size: 13px; color: %1; }").arg(k.alarm.name(QColor::HexArgb));
    for (QLabel* l : { playerError_, pageError_ })
        if (l->styleSheet() != alarm)
            l->setStyleSheet(alarm);
    setTextIfChanged(playerError_, player_ ? player_->error() : QString());
    setTextIfChanged(pageError_, pageErrorText_);
    for (ReplayDemo d : replayDemos())
        demos_[size_t(d)]->setChecked(ticked_.contains(QString::fromLatin1(replayDemoInfo(d).key)));
    setTextIfChanged(note_, replay_page::note(ticked_, player_ ? player_->status() : QString(), playing));

    RecorderPanel* rec = save_tool::recorderOf(daq_);
    const std::optional<QString> dir = rec ? rec->directory() : std::nullopt;
    const std::vector<SavedFile> all = replay_page::replayFiles(dir.value_or(QString()));
    const std::vector<SavedFile> shown = replay_page::shownFiles(all, rawOnly_->isChecked(), filter_->text());
    std::vector<SavedFileRow> rows;
    for (const SavedFile& f : shown) {
        SavedFileRow r;
        r.file = f;
        r.picked = ticked_.contains(f.path);
        r.kind = savedFileKind(f.name);
        r.state
            = rec && saved_file_row::savedFileWriting(*rec, f.name) ? QStringLiteral("写入中") : QStringLiteral("关闭");
        rows.push_back(std::move(r));
    }
    const QString emptyText = !shown.empty() ? QString()
        : all.empty()                        ? QStringLiteral("目录里还没有可播放的记录")
                                             : QStringLiteral("没有可播放的原数或高速记录。关掉「只看可播放的原数」可看到波长和光谱。");
    setTextIfChanged(empty_, emptyText);
    model_->setRows(std::move(rows), false);
    table_->setVisible(!shown.empty());
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const SavedFilesModel::Column col = model_->columnAt(c);
        if (col == SavedFilesModel::name) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else if (header->sectionSize(c) != SavedFilesModel::widthOf(col)) {
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            header->resizeSection(c, SavedFilesModel::widthOf(col));
        }
    }
    // The page scrolls, so the table shows up to ten rows and scrolls itself beyond that.
    table_->setFixedHeight(28 + 28 * int(std::min<size_t>(shown.size(), 10)) + 2 * table_->frameWidth());

    const QString chipSheet
        = QStringLiteral("QPushButton { min-height: 26px; min-width: 0; padding: 0 8px; font-size: 12px;"
                         " font-weight: 400; } QPushButton:checked { background: %1; border: 1px solid %2;"
                         " color: %3; }")
              .arg(k.primarySoft.name(QColor::HexArgb), k.primary.name(QColor::HexArgb),
                  k.primaryText.name(QColor::HexArgb));
    for (QAbstractButton* b : { broadcast_, loop_, rawOnly_ })
        if (b->styleSheet() != chipSheet)
            b->setStyleSheet(chipSheet);
}

void ReplayPage::toggle()
{
    if (!player_)
        return;
    if (player_->playing()) {
        player_->stop(QStringLiteral("已停止"));
        return;
    }
    ReplaySources sources;
    try {
        RecorderPanel* rec = save_tool::recorderOf(daq_);
        const std::optional<QString> dir = rec ? rec->directory() : std::nullopt;
        for (const QString& item : replay_page::playOrder(ticked_, replay_page::replayFiles(dir.value_or(QString())))) {
            if (const std::optional<ReplayDemo> demo = replayDemoFromKey(item))
                sources.push_back(std::make_unique<DemoSource>(*demo));
            else
                sources.push_back(openReplayFile(item));
        }
        if (sources.empty()) {
            pageErrorText_ = QStringLiteral("先勾选演示或文件");
            poke();
            return;
        }
        const std::optional<qint64> typed = num::parseDecimalInt(port_->text().trimmed());
        const int port = typed && *typed >= 0 && *typed <= 65535 ? int(*typed) : 0;
        const ReplaySendTarget target = replaySendTarget(broadcastOn_, address_->text(), port);
        pageErrorText_.clear();
        player_->play(sources, target);
    } catch (const FormatError& e) {
        closeReplaySources(sources);
        pageErrorText_ = e.message();
    } catch (const std::exception&) {
        closeReplaySources(sources);
        pageErrorText_ = QStringLiteral("发不出去");
    }
    poke();
}

} // namespace qx
