#pragma once
// The rows of saved data files as the data-files and replay pages show them: the texts of size, time
// and state, and a table model that updates its rows in place.
#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QStyledItemDelegate>
#include <vector>

class QTableView;

namespace qx {

class RecorderPanel;

namespace saved_file_row {
// "YYYY-MM-DD HH:MM" in local time.
QString savedFileTimeText(const QDateTime& time);
// "1023 B", "1.0 KB", "1.0 MB": one decimal, exact ties away from zero.
QString savedFileSizeText(qint64 bytes);
// Some enabled, running save job names this file as its open (or last) file.
bool savedFileWriting(const RecorderPanel& recorder, const QString& name);
} // namespace saved_file_row

// One shown row.
struct SavedFileRow {
    SavedFile file;
    bool picked = false;
    QString kind;
    QString content;
    QString state;
};

// Columns: check, 类型, 文件名, 大小, 修改时间, [内容], 状态.
class SavedFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { check, kind, name, size, time, content, state };
    static constexpr int kContentWidth = 176;

    explicit SavedFilesModel(QObject* parent = nullptr);

    // Same files in the same order: only the changed cells are announced; otherwise a reset.
    void setRows(std::vector<SavedFileRow> rows, bool withContent);
    const std::vector<SavedFileRow>& rows() const { return rows_; }
    bool withContent() const { return withContent_; }
    // The column shown at a position (the content column may be absent).
    Column columnAt(int column) const;
    int columnOf(Column c) const;
    static int widthOf(Column c); // 0 for the name, which takes the rest

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<SavedFileRow> rows_;
    bool withContent_ = false;
};

// Paints the check cells as compact boxes in the palette's colours and starts the content text 10 in.
class SavedFilesDelegate final : public QStyledItemDelegate {
public:
    SavedFilesDelegate(SavedFilesModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , model_(model)
    { }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    static void paintCheck(QPainter* p, const QStyleOptionViewItem& option, bool on);
    SavedFilesModel* model_;
};

// A table of the model's rows painted by its delegate: no selection, focus or grid, rows and header 28
// high, fixed columns, scrolling sideways by the pixel.
QTableView* savedFilesTable(SavedFilesModel* model, QWidget* parent);

} // namespace qx
