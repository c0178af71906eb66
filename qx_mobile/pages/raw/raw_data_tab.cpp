#include "qx_mobile//pages/raw/raw_data_tab.h"
#include "qx_mobile/widgets/frame_coalescer.h"

#include "qx_mobile/pages/raw/raw_save_tab.h"
#include "qx_mobile/pages/raw/save_dir_bar.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"
#include "qx_mobile/services/rawdaq/record/recorder_panel.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/saved_file_row.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <array>
#include <iterator>

namespace qx {

namespace {

struct ActionRow {
    RawDataTab::Action action;
    const char16_t* label;
    void (RawDataTab::*run)();
};
// In the tool row's order, which is the order of the actions.
constexpr ActionRow kActions[] = {
    { RawDataTab::Action::remove, u"删除", &RawDataTab::deleteSelected },
    { RawDataTab::Action::clear, u"清空", &RawDataTab::clearAll },
    { RawDataTab::Action::pack, u"打包", &RawDataTab::pack },
    { RawDataTab::Action::exportCsv, u"导出", &RawDataTab::exportCsv },
    { RawDataTab::Action::forward, u"转发", &RawDataTab::forward },
};
constexpr std::size_t kActionCount = std::size(kActions);
static_assert([] {
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (kActions[i].action != RawDataTab::Action(i))
            return false;
    return true;
}());

QString labelOf(RawDataTab::Action action) { return QString::fromUtf16(kActions[std::size_t(action)].label); }

const QString kPickFirst = QStringLiteral("先选择文件");
// The name keeps at least this much; with every fixed column beside it the table still fits the shell's
// narrowest window (1024), so the state column is never scrolled out of sight there.
constexpr int kNameMinWidth = 200;
constexpr int kRowInset = 4;

QThreadPool& countPool()
{
    // The page never starts more than two counts; each reads and decodes one whole capture.
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(RawDataTab::kMaxCounts);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

std::optional<Qx2Summary> countFile(const QString& path)
{
    try {
        return summarizeQx2File(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct PackOutcome {
    QByteArray bytes;
    std::optional<QString> message;
    bool ok = false;
};

} // namespace

namespace raw_data_tab {

QString nextFile(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    QString path = dir.filePath(name);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(stem + u'-' + QString::number(n) + extension);
    return path;
}

bool matchesSearch(const QString& name, const QString& search)
{
    const QString s = search.trimmed().toLower();
    return s.isEmpty() || name.toLower().contains(s);
}

} // namespace raw_data_tab

// One copy of the page's content; the state lives in the tab.
class RawDataContent final : public QWidget {
public:
    RawDataContent(RawDataTab* tab, RawDaqController* daq, const RawDataTab::Options& options)
        : tab_(tab)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        // The slot's help and full-screen buttons sit over the bar's right end.
        auto* barRow = new QWidget(this);
        auto* barBox = new QHBoxLayout(barRow);
        barBox->setContentsMargins(0, 0, 72, 0);
        bar_ = new SaveDirBar(daq, { options.prefs, options.messenger, [tab] { tab->openSettings(); }, {} }, barRow);
        barBox->addWidget(bar_, 1);
        column->addWidget(barRow);

        search_ = new QLineEdit(this);
        search_->setPlaceholderText(QStringLiteral("搜索文件名"));
        search_->setAccessibleName(QStringLiteral("搜索文件名"));
        search_->setClearButtonEnabled(true);
        search_->setMinimumHeight(30);
        search_->setStyleSheet(QStringLiteral("QLineEdit { padding: 3px 8px; font-size: 13px; }"
                                              " QLineEdit:focus { padding: 2px 7px; }"));
        column->addWidget(search_);
        connect(search_, &QLineEdit::textEdited, tab, [tab](const QString& t) { tab->setSearch(t); });

        auto* tools = new QWidget(this);
        auto* toolRow = new QHBoxLayout(tools);
        toolRow->setContentsMargins(kRowInset, 0, 0, 0);
        toolRow->setSpacing(8);
        all_ = new QCheckBox(tools);
        all_->setAccessibleName(QStringLiteral("全选"));
        count_ = makeLabel(QString(), { .fontPx = 12 }, tools);
        toolRow->addWidget(all_);
        toolRow->addWidget(count_);
        toolRow->addStretch(1);
        for (const ActionRow& a : kActions) {
            QPushButton* b = save_tool::make(QString::fromUtf16(a.label), tools);
            b->setFixedHeight(28);
            toolRow->addWidget(b);
            buttons_[std::size_t(a.action)] = b;
            connect(b, &QPushButton::clicked, tab, [tab, run = a.run] { (tab->*run)(); });
        }
        column->addWidget(tools);
        connect(all_, &QCheckBox::clicked, tab, [tab](bool on) { tab->pickAllShown(on); });

        model_ = new SavedFilesModel(this);
        table_ = savedFilesTable(model_, this);
        table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table_->horizontalHeader()->setStretchLastSection(false);
        table_->horizontalHeader()->setSectionsClickable(false);
        table_->setFrameShape(QFrame::NoFrame);
        table_->viewport()->installEventFilter(this);
        column->addWidget(table_, 1);
        connect(table_, &QTableView::clicked, tab, [this](const QModelIndex& i) {
            if (i.row() < int(model_->rows().size())) {
                const SavedFileRow& r = model_->rows()[size_t(i.row())];
                tab_->setPicked(r.file.path, !r.picked);
            }
        });
        connect(model_, &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });

        empty_ = new QLabel(table_->viewport());
        empty_->setAlignment(Qt::AlignCenter);
        empty_->hide();
        restyle();
    }

    void present(const std::vector<SavedFileRow>& rows, bool withContent, const QString& emptyText, int shown)
    {
        if (search_->text() != tab_->search_)
            search_->setText(tab_->search_);
        const bool allPicked
            = shown > 0 && std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.picked; });
        all_->setEnabled(shown > 0);
        all_->setChecked(allPicked);
        const QString count = QString::number(tab_->picked_.size()) + u'/' + QString::number(shown);
        if (count_->text() != count)
            count_->setText(count);
        QPushButton* exportButton = buttons_[std::size_t(RawDataTab::Action::exportCsv)];
        const QString exportText
            = tab_->exporting_ ? QStringLiteral("导出中…") : labelOf(RawDataTab::Action::exportCsv);
        if (exportButton->text() != exportText)
            exportButton->setText(exportText);
        exportButton->setEnabled(!tab_->exporting_);
        model_->setRows(rows, withContent);
        table_->setMinimumWidth(0);
        if (empty_->text() != emptyText)
            empty_->setText(emptyText);
        empty_->setVisible(!emptyText.isEmpty());
        placeEmpty();
    }

    SaveDirBar* bar_;
    QLineEdit* search_;
    QCheckBox* all_;
    QLabel* count_;
    std::array<QPushButton*, kActionCount> buttons_ {};
    SavedFilesModel* model_;
    QTableView* table_;
    QLabel* empty_;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == table_->viewport() && e->type() == QEvent::Resize) {
            fitColumns();
            placeEmpty();
        }
        return QWidget::eventFilter(watched, e);
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
            restyle();
    }

private:
    // The name takes what the fixed columns leave, but never less than its minimum; only a narrower table
    // scrolls sideways.
    void fitColumns()
    {
        int fixed = 0;
        for (int c = 0; c < model_->columnCount(); ++c)
            fixed += SavedFilesModel::widthOf(model_->columnAt(c));
        const int minimum = fixed + kNameMinWidth;
        const int width = table_->viewport()->width();
        QHeaderView* header = table_->horizontalHeader();
        for (int c = 0; c < model_->columnCount(); ++c) {
            const SavedFilesModel::Column col = model_->columnAt(c);
            const int w
                = col == SavedFilesModel::name ? std::max(minimum, width) - fixed : SavedFilesModel::widthOf(col);
            if (header->sectionSize(c) != w)
                header->resizeSection(c, w);
        }
    }
    void placeEmpty() { empty_->setGeometry(table_->viewport()->rect()); }
    void restyle()
    {
        const QxColors& k = QxColors::of(this);
        const QString sheet = QStringLiteral(
            "QTableView { font-size: 12px; background: transparent; color: %1; border: none; }"
            " QTableView::item { padding: 2px 4px; border-bottom: 1px solid %3; }"
            " QHeaderView { background: transparent; border: none; }"
            " QHeaderView::section { font-size: 12px; color: %2; background: transparent; border: none;"
            " border-bottom: 1px solid %3; padding: 0 4px; }")
                                  .arg(k.text.name(QColor::HexArgb), k.textSecondary.name(QColor::HexArgb),
                                      k.border.name(QColor::HexArgb));
        if (table_->styleSheet() != sheet)
            table_->setStyleSheet(sheet);
        count_->setStyleSheet(
            QStringLiteral("QLabel { font-size: 12px; color: %1; }").arg(k.textSecondary.name(QColor::HexArgb)));
        empty_->setStyleSheet(
            QStringLiteral("QLabel { font-size: 13px; color: %1; }").arg(k.textMuted.name(QColor::HexArgb)));
    }

    RawDataTab* tab_;
};

RawDataTab::RawDataTab(RawDaqController* daq, Options options, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , recorder_(save_tool::recorderOf(daq))
    , options_(options)
    , slot_(nullptr)
    , frame_(new FrameCoalescer(this, [this] { refreshAll(); }))
{
    slot_ = new TypedSlot<RawDataContent>(
        QStringLiteral("数据"), FullscreenFit::fill,
        [this](bool) {
            auto* c = new RawDataContent(this, daq_, options_);
            copies_.append(c);
            poke();
            return c;
        },
        this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
    slot_->setHelp(new HelpButton(QStringLiteral("data"), true));
    if (recorder_)
        connect(recorder_, &RecorderPanel::changed, this, [this] { poke(); });
    refreshAll();
}

RawDataTab::~RawDataTab() = default;

RecorderPanel* RawDataTab::recorder() const { return recorder_; }
QDialog* RawDataTab::dialog() const { return dialog_; }
FullscreenSlot* RawDataTab::slot() const { return slot_; }
SaveDirBar* RawDataTab::dirBar() const { return slot_->content()->bar_; }
QLineEdit* RawDataTab::searchField() const { return slot_->content()->search_; }
QCheckBox* RawDataTab::selectAllBox() const { return slot_->content()->all_; }
QLabel* RawDataTab::countLabel() const { return slot_->content()->count_; }
QPushButton* RawDataTab::button(Action action) const { return slot_->content()->buttons_[std::size_t(action)]; }
QTableView* RawDataTab::table() const { return slot_->content()->table_; }
SavedFilesModel* RawDataTab::model() const { return slot_->content()->model_; }
QLabel* RawDataTab::emptyLabel() const { return slot_->content()->empty_; }

void RawDataTab::poke() { frame_->poke(); }
void RawDataTab::refreshNow() { refreshAll(); }

std::vector<SavedFile> RawDataTab::shownFiles() const
{
    std::vector<SavedFile> shown;
    if (!recorder_)
        return shown;
    for (SavedFile& f : recorder_->files())
        if (raw_data_tab::matchesSearch(f.name, search_))
            shown.push_back(std::move(f));
    return shown;
}

std::vector<SavedFile> RawDataTab::selected() const
{
    std::vector<SavedFile> out;
    if (!recorder_)
        return out;
    for (SavedFile& f : recorder_->files())
        if (picked_.contains(f.path))
            out.push_back(std::move(f));
    return out;
}

void RawDataTab::refreshAll()
{
    const std::vector<SavedFile> files = recorder_ ? recorder_->files() : std::vector<SavedFile> {};
    QSet<QString> paths;
    for (const SavedFile& f : files)
        paths.insert(f.path);
    // Files that went are forgotten by the selection and the summaries; running counts stay.
    picked_.intersect(paths);
    for (auto it = summaries_.begin(); it != summaries_.end();)
        it = paths.contains(it.key()) ? std::next(it) : summaries_.erase(it);

    std::vector<SavedFileRow> rows;
    bool withContent = false;
    for (const SavedFile& f : files) {
        if (!raw_data_tab::matchesSearch(f.name, search_))
            continue;
        withContent = withContent || isPcapngName(f.name);
        const bool writing = saved_file_row::savedFileWriting(*recorder_, f.name);
        const bool sealing = !writing && recorder_->isSealing(f.path);
        const std::optional<Qx2Summary> summary = writing || sealing ? std::nullopt : summaryOf(f);
        SavedFileRow r;
        r.file = f;
        r.picked = picked_.contains(f.path);
        r.kind = savedFileKind(f.name);
        r.state = writing                   ? QStringLiteral("写入中")
            : sealing                       ? QStringLiteral("压缩中")
            : !summary || summary->complete ? QStringLiteral("关闭")
                                            : QStringLiteral("没收尾");
        if (summary)
            r.content = qx2SummaryText(*summary);
        rows.push_back(std::move(r));
    }
    const int shown = int(rows.size());
    const QString emptyText = shown > 0 ? QString()
        : files.empty()                 ? QStringLiteral("尚无文件")
                                        : QStringLiteral("没有匹配的文件");
    copies_.removeAll(nullptr);
    for (const QPointer<RawDataContent>& c : std::as_const(copies_))
        c->present(rows, withContent, emptyText, shown);
}

std::optional<Qx2Summary> RawDataTab::summaryOf(const SavedFile& file)
{
    const auto it = summaries_.constFind(file.path);
    if (it != summaries_.constEnd() && it->modified == file.modified)
        return it->summary;
    if (!counting_.contains(file.path)) {
        if (!isPcapngName(file.name)) {
            // Not a capture: the count could only fail, so it is not started.
            summaries_.insert(file.path, { file.modified, std::nullopt });
            return std::nullopt;
        }
        counting_.insert(file.path);
        countOne(file.path, file.modified);
    }
    return std::nullopt;
}

void RawDataTab::countOne(const QString& path, const QDateTime& modified)
{
    auto start = [this, path, modified] {
        ++running_;
        auto* watcher = new QFutureWatcher<std::optional<Qx2Summary>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, modified] {
            summaries_.insert(path, { modified, watcher->result() });
            counting_.remove(path);
            watcher->deleteLater();
            --running_;
            if (!waiting_.empty()) {
                const std::function<void()> next = std::move(waiting_.front());
                waiting_.pop_front();
                next();
            }
            poke();
        });
        watcher->setFuture(QtConcurrent::run(&countPool(), [path] { return countFile(path); }));
    };
    if (running_ < kMaxCounts)
        start();
    else
        waiting_.push_back(std::move(start));
}

void RawDataTab::setSearch(const QString& text)
{
    if (text == search_)
        return;
    search_ = text;
    poke();
}

void RawDataTab::setPicked(const QString& path, bool on)
{
    if (on)
        picked_.insert(path);
    else
        picked_.remove(path);
    poke();
}

void RawDataTab::pickAllShown(bool on)
{
    if (!on)
        picked_.clear();
    else
        for (const SavedFile& f : shownFiles())
            picked_.insert(f.path);
    poke();
}

void RawDataTab::say(const QString& text)
{
    if (ShownGuard(this))
        MessageBar::show(this, text);
}

void RawDataTab::confirm(const QString& title, const QString& text, std::function<void()> yes)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    connect(box, &QDialog::finished, this, [this, box, ok, yes = std::move(yes)] {
        if (box->clickedButton() == ok && ShownGuard(this))
            yes();
    });
    dialog_ = box;
    box->open();
}

void RawDataTab::deleteSelected()
{
    const std::vector<SavedFile> files = selected();
    if (files.empty()) {
        say(kPickFirst);
        return;
    }
    QStringList paths;
    for (const SavedFile& f : files)
        paths << f.path;
    confirm(QStringLiteral("删除"), QStringLiteral("删除所选 %1 个文件").arg(files.size()), [this, paths] {
        if (recorder_)
            recorder_->deleteFiles(paths);
        poke();
    });
}

void RawDataTab::clearAll()
{
    const qsizetype n = recorder_ ? qsizetype(recorder_->files().size()) : 0;
    if (n == 0)
        return;
    confirm(QStringLiteral("清空"), QStringLiteral("删除全部 %1 个数据文件").arg(n), [this] {
        if (recorder_)
            recorder_->clearFiles();
        poke();
    });
}

void RawDataTab::pack()
{
    if (selected().empty() || !recorder_) {
        say(kPickFirst);
        return;
    }
    recorder_->flush();
    const std::vector<SavedFile> files = selected();
    // Reading up to 48 MiB would stall the event loop, so the pack is built in the export worker.
    auto* watcher = new QFutureWatcher<PackOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const PackOutcome o = watcher->result();
        if (!ShownGuard(this))
            return;
        if (!o.ok) {
            say(o.message.value_or(QStringLiteral("无法打包")));
            return;
        }
        const QString name = QStringLiteral("qx2data_")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".zip");
        auto done = [this, guard = QPointer<RawDataTab>(this), name](bool ok) {
            if (guard && ShownGuard(this))
                say(ok ? QStringLiteral("已打包 ") + name : QStringLiteral("未打包"));
        };
        if (!options_.messenger) {
            done(false);
            return;
        }
        SettingsFileIo(*options_.messenger).exportFile(name, o.bytes, done, QStringLiteral("application/zip"));
    });
    watcher->setFuture(QtConcurrent::run(&exportPool(), [files] {
        PackOutcome o;
        try {
            o.bytes = packSavedFiles(files);
            o.ok = true;
        } catch (const FormatError& e) {
            o.message = e.message();
        } catch (const std::exception&) { }
        return o;
    }));
}

void RawDataTab::exportCsv()
{
    const std::vector<SavedFile> files = selected();
    if (files.empty()) {
        say(kPickFirst);
        return;
    }
    if (exporting_)
        return;
    QStringList names;
    for (const SavedFile& f : files)
        names << f.name;
    const std::vector<QxExportKind> kinds = exportKindsFor(names);
    auto* d = new QDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(QStringLiteral("导出"));
    auto* box = new QVBoxLayout(d);
    box->setContentsMargins(16, 16, 16, 16);
    box->setSpacing(6);
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto* b = new QPushButton(QStringLiteral("导出") + exportKindLabel(kinds[i]), d);
        b->setMinimumHeight(32);
        box->addWidget(b);
        connect(b, &QPushButton::clicked, d, [d, i] { d->done(int(i) + 1); });
    }
    connect(d, &QDialog::finished, this, [this, kinds](int result) {
        if (result <= 0 || !ShownGuard(this))
            return;
        runExport(int(kinds[size_t(result - 1)]));
    });
    dialog_ = d;
    d->open();
}

void RawDataTab::runExport(int kindIndex)
{
    const std::vector<SavedFile> files = selected();
    if (!recorder_ || files.empty()) {
        say(kPickFirst);
        return;
    }
    recorder_->flush();
    const std::optional<QString> temp = export_temp::make();
    if (!temp) {
        say(QStringLiteral("无法导出"));
        return;
    }
    const QString tempPath = *temp;
    std::vector<ExportInput> inputs;
    for (const SavedFile& f : files)
        inputs.push_back({ f.name, f.path });
    exporting_ = true;
    poke();
    // Not parented to the page: the temporary folder must go even when the page has gone meanwhile.
    auto* watcher = new QFutureWatcher<CsvExportOutcome>;
    connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, guard = QPointer<RawDataTab>(this), tempPath] {
        watcher->deleteLater();
        const CsvExportOutcome o = watcher->result();
        if (!guard) {
            export_temp::release(tempPath);
            return;
        }
        guard->exporting_ = false;
        guard->poke();
        guard->finishExport(tempPath,
            o.file ? std::nullopt : std::optional(o.message.value_or(QStringLiteral("无法导出"))),
            o.file ? o.file->name : QString(), o.file ? o.file->path : QString());
    });
    watcher->setFuture(exportSavedFiles(std::move(inputs), QxExportKind(kindIndex), tempPath));
}

void RawDataTab::finishExport(
    const QString& temp, const std::optional<QString>& message, const QString& name, const QString& path)
{
    if (message) {
        say(*message);
        export_temp::release(temp);
        return;
    }
    auto done = [guard = QPointer<RawDataTab>(this), temp, name, path](bool ok) {
        if (guard && ShownGuard(guard) && !ok) {
            guard->copyToDataFolder(path, name, temp);
            return;
        }
        if (guard && ShownGuard(guard))
            guard->say(QStringLiteral("已导出 ") + name);
        export_temp::release(temp);
    };
    if (!options_.messenger) {
        done(false);
        return;
    }
    SettingsFileIo(*options_.messenger).exportCopy(path, name, done);
}

void RawDataTab::copyToDataFolder(const QString& path, const QString& name, const QString& temp)
{
    const std::optional<QString> folder = recorder_ ? recorder_->directory() : std::nullopt;
    if (!folder) {
        say(QStringLiteral("未导出"));
        export_temp::release(temp);
        return;
    }
    // A result of gigabytes takes seconds to copy: off the event loop, in the export worker.
    auto* watcher = new QFutureWatcher<std::optional<QString>>;
    connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, guard = QPointer<RawDataTab>(this), temp] {
        watcher->deleteLater();
        const std::optional<QString> target = watcher->result();
        export_temp::release(temp);
        if (guard && ShownGuard(guard))
            guard->say(
                target ? QStringLiteral("已写到 ") + QDir::toNativeSeparators(*target) : QStringLiteral("未导出"));
    });
    watcher->setFuture(QtConcurrent::run(&exportPool(), [path, folder = *folder, name]() -> std::optional<QString> {
        const QString target = raw_data_tab::nextFile(folder, name);
        if (!QFile::copy(path, target))
            return std::nullopt;
        return target;
    }));
}

void RawDataTab::forward()
{
    const std::vector<SavedFile> files = selected();
    if (files.empty()) {
        say(kPickFirst);
        return;
    }
    if (!recorder_ || !recorder_->directory()) {
        say(QStringLiteral("无法转发"));
        return;
    }
    recorder_->flush();
    QStringList paths;
    for (const SavedFile& f : files)
        paths << f.path;
    auto done = [this, guard = QPointer<RawDataTab>(this)](bool ok) {
        if (guard && ShownGuard(this) && !ok)
            say(QStringLiteral("无法转发"));
    };
    if (!options_.messenger) {
        done(false);
        return;
    }
    SettingsFileIo(*options_.messenger).share(paths, *recorder_->directory(), done);
}

void RawDataTab::openSettings()
{
    auto* d = new QDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(QStringLiteral("保存设置"));
    d->resize(640, 560);
    auto* box = new QVBoxLayout(d);
    box->setContentsMargins(0, 4, 4, 0);
    box->setSpacing(0);
    auto* close = new IconButton(
        QxIcon::close, 32, 18, [](const QxColors& k) { return k.text; }, QStringLiteral("关闭"), d);
    box->addWidget(close, 0, Qt::AlignRight);
    box->addWidget(new RawSaveTab(daq_, { options_.prefs, options_.messenger }, d), 1);
    connect(close, &QAbstractButton::clicked, d, &QDialog::reject);
    dialog_ = d;
    d->open();
}

} // namespace qx
