#pragma once
// The alarm tab: the alarm records in force (the factory record while the document is blank),
// edited in a dialog that checks its fields before anything is written, and import and export
// of "alert.json". Every change goes to the controller as a whole new document, then to persist.
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/pages/raw/raw_record_tab.h"
#include "qx_mobile/services/pv/pv_records.h"

#include <optional>
#include <vector>

class QPlainTextEdit;

namespace qx {

template <class T> class TypedSlot;

namespace alert_tab {

// The edit dialog's eight fields.
struct AlertTexts {
    QString id, name, normal, warning, alarm, speedNormal, speedWarning, speedAlarm;
};
qint64 nextAlertId(const std::vector<PvAlert>& list);
AlertTexts textsOf(const PvAlert& record);
AlertTexts newTexts(const std::vector<PvAlert>& list);
// The form read for the button's word ("save" or "copy"); edited is the record's index, or -1.
AlertInput read(const std::vector<PvAlert>& list, int edited, const QString& word, const AlertTexts& texts);
// The five lines of a record's block.
QStringList blockLines(const PvAlert& record);
// The records of an imported file, or the message refusing it.
struct Imported {
    std::vector<PvAlert> records;
    std::optional<QString> error;
};
Imported importCheck(const QByteArray& bytes);

} // namespace alert_tab

class AlertDialog final : public pv_pages::PvDialog {
    Q_OBJECT
public:
    using Check = std::function<std::optional<QString>(const QString& word, const alert_tab::AlertTexts& texts)>;
    AlertDialog(QWidget* context, int fontPx, const QString& title, const alert_tab::AlertTexts& texts, bool existing,
        Check check);
    alert_tab::AlertTexts texts() const;
    // The field of that label ("报警配置ID" … "报警变化率"); bands are multi-line.
    QWidget* field(const QString& label) const;
    void setField(const QString& label, const QString& text);

private:
    void attempt(const QString& word);
    std::vector<std::pair<QString, QWidget*>> fields_;
    Check check_;
};

class AlertContent;

class RawAlertTab : public RawRecordTab {
    Q_OBJECT
public:
    RawAlertTab(RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger = nullptr,
        QWidget* parent = nullptr);

    // The list in force as decoded at the last rebuild.
    const std::vector<PvAlert>& records();
    QString rowText(int index) override;

protected:
    QString document() const override;
    std::optional<QString> decode(const QString& text) override;
    int recordCount() const override { return int(records_.size()); }
    void edit(int index) override;
    QByteArray exported() override;
    std::optional<QString> install(const QByteArray& bytes) override;
    RecordContent* content() const override;

private:
    void save(const std::vector<PvAlert>& next);

    TypedSlot<AlertContent>* alertSlot_ = nullptr;
    std::vector<PvAlert> records_;
};

} // namespace qx
