/*
 * Formats saved files for display, holds them as a table model and builds the view that paints
 * them. The owner passes a complete list to setRows(), which compares it with the current one and
 * either updates rows in place or resets. The view asks data() for its cells, and the delegate
 * paints the check and content cells itself. The model has no setData() of its own, so a changed
 * pick comes in as a new list too.
 */
#include "qx_mobile/widgets/saved_file_row.h"

#include "qx_mobile/services/rawdaq/record/recorder_panel.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

namespace qx {

namespace saved_file_row {

QString savedFileTimeText(const QDateTime& time)
{
    const QDateTime t = time.toLocalTime();
    const QDate d = t.date();
    const QTime h = t.time();
    // Pads to two digits: 7 becomes 07.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + u'-' + two(d.month()) + u'-' + two(d.day()) + u' ' + two(h.hour()) + u':'
        + two(h.minute());
}

QString savedFileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    // The unit is chosen on the bytes before rounding: 1536 gives 1.5 KB, 1048575 still reads in
    // KB and 1048576 becomes 1.0 MB.
    if (bytes > 1048575)
        return num::fixed(double(bytes) / 1048576.0, 1) + QStringLiteral(" MB");
    return num::fixed(double(bytes) / 1024.0, 1) + QStringLiteral(" KB");
}

bool savedFileWriting(const RecorderPanel& recorder, const QString& name)
{
    for (const SaveJob& job : recorder.settings().jobs) {
        if (!job.enable || job.pause)
            continue;
        // A job name that yields no kind is passed over.
        const std::optional<RecorderSink::Kind> kind = RecorderPanel::kindOf(job.name);
        if (kind && recorder.status(*kind).file == name)
            return true;
    }
    return false;
}

} // namespace saved_file_row

namespace {

// Maps positions to columns, with and without content. state is enum value 6 but sits at position
// 5 in the shorter list, so positions must go through columnAt() or columnOf(). The lengths 7 and
// 6 are repeated in columnCount().
const SavedFilesModel::Column kWith[] { SavedFilesModel::check, SavedFilesModel::kind, SavedFilesModel::name,
    SavedFilesModel::size, SavedFilesModel::time, SavedFilesModel::content, SavedFilesModel::state };
const SavedFilesModel::Column kWithout[] { SavedFilesModel::check, SavedFilesModel::kind, SavedFilesModel::name,
    SavedFilesModel::size, SavedFilesModel::time, SavedFilesModel::state };

// A field left out here could change without the view hearing of it, so a new member of
// SavedFileRow belongs in this comparison.
bool sameRow(const SavedFileRow& a, const SavedFileRow& b)
{
    return a.file.path == b.file.path && a.file.name == b.file.name && a.file.size == b.file.size
        && a.file.modified == b.file.modified && a.picked == b.picked && a.kind == b.kind && a.content == b.content
        && a.state == b.state;
}

int alignmentOf(SavedFilesModel::Column c)
{
    if (c == SavedFilesModel::size || c == SavedFilesModel::time)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (c == SavedFilesModel::state)
        return int(Qt::AlignCenter);
    return int(Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

SavedFilesModel::SavedFilesModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

// There is no range check: the position must lie from 0 to columnCount() - 1.
SavedFilesModel::Column SavedFilesModel::columnAt(int column) const
{
    return withContent_ ? kWith[column] : kWithout[column];
}

int SavedFilesModel::columnOf(Column c) const
{
    for (int i = 0; i < columnCount(); ++i)
        if (columnAt(i) == c)
            return i;
    // Reached for content while that column is hidden.
    return -1;
}

int SavedFilesModel::widthOf(Column c)
{
    switch (c) {
    case check: return 28;
    case kind: return 64;
    case name: return 0;
    case size: return 72;
    case time: return 150;
    case content: return kContentWidth;
    case state: return 56;
    }
    return 0;
}

void SavedFilesModel::setRows(std::vector<SavedFileRow> rows, bool withContent)
{
    bool same = withContent == withContent_ && rows.size() == rows_.size();
    // A row is known by its path at the same position: an added, removed or reordered file means a
    // reset, a new size or state does not.
    for (size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].file.path == rows_[i].file.path;
    if (!same) {
        // The reset encloses both members, as withContent_ changes the column count along with the
        // rows.
        beginResetModel();
        rows_ = std::move(rows);
        withContent_ = withContent;
        endResetModel();
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (sameRow(rows[i], rows_[i]))
            continue;
        rows_[i] = std::move(rows[i]);
        // One signal spans the row: if only the second of three files grew, row 1 is announced
        // from column 0 to the last and the others are left alone.
        emit dataChanged(index(int(i), 0), index(int(i), columnCount() - 1));
    }
}

int SavedFilesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int SavedFilesModel::columnCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : withContent_ ? 7 : 6;
}

QVariant SavedFilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const SavedFileRow& r = rows_[size_t(index.row())];
    const Column c = columnAt(index.column());
    if (role == Qt::CheckStateRole && c == check)
        return r.picked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole)
        return alignmentOf(c);
    // The view shortens long names, so the tooltip gives the whole one.
    if (role == Qt::ToolTipRole && c == name)
        return r.file.name;
    if (role != Qt::DisplayRole)
        return {};
    switch (c) {
    case check: return {};
    case kind: return r.kind;
    case name: return r.file.name;
    case size: return saved_file_row::savedFileSizeText(r.file.size);
    case time: return saved_file_row::savedFileTimeText(r.file.modified);
    case content: return r.content;
    case state: return r.state;
    }
    return {};
}

QVariant SavedFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const Column c = columnAt(section);
    if (role == Qt::TextAlignmentRole)
        return alignmentOf(c);
    if (role != Qt::DisplayRole)
        return {};
    switch (c) {
    case check: return QString();
    case kind: return QStringLiteral("类型");
    case name: return QStringLiteral("文件名");
    case size: return QStringLiteral("大小");
    case time: return QStringLiteral("修改时间");
    case content: return QStringLiteral("内容");
    case state: return QStringLiteral("状态");
    }
    return {};
}

void SavedFilesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SavedFilesModel::Column c = model_->columnAt(index.column());
    if (c == SavedFilesModel::check) {
        paintCheck(painter, option, index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return;
    }
    if (c != SavedFilesModel::content) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell's background and line as every cell has them, the text 10 further in.
    QStyleOptionViewItem o = option;
    // Fills in text, font and palette from the model, so it must come before the text is taken
    // out. With the text left in, the style would draw it as well and it would show twice.
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
    // In a cell 176 wide at x 0 the text has 158 pixels, from 14 to 172, and ends in an ellipsis
    // when longer.
    const QRect r = option.rect.adjusted(14, 0, -4, 0);
    painter->save();
    painter->setPen(o.palette.color(QPalette::Text));
    painter->setFont(o.font);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, o.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
    painter->restore();
}

// A compact box in the palette's colours, the same in every style.
void SavedFilesDelegate::paintCheck(QPainter* p, const QStyleOptionViewItem& option, bool on)
{
    const QxColors& k = QxColors::of(qobject_cast<const QWidget*>(option.widget));
    // A 28 by 28 cell at the origin has its centre at (14, 14), which puts the box at 6 to 22.
    const QRectF box = QRectF(0, 0, 16, 16).translated(QRectF(option.rect).center() - QPointF(8, 8));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(on ? k.primary : k.borderStrong, 1.2));
    p->setBrush(on ? k.primary : k.surface);
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (on)
        qx_icons::paint(*p, QxIcon::check, box.adjusted(1, 1, -1, -1), k.primaryText);
    p->restore();
}

QTableView* savedFilesTable(SavedFilesModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    // The table owns the delegate but does not take over the model. Both keep a pointer to it, so
    // the model must live as long as the table paints.
    table->setItemDelegate(new SavedFilesDelegate(model, table));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(28);
    // The user cannot drag these sections, and no widths are set here; widthOf() holds the values
    // for them.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setFixedHeight(28);
    return table;
}

} // namespace qx
