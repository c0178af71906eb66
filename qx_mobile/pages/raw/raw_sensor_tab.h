#pragma once
// The sensor tab: the controller's sensor list with adding, editing, copying, deleting (also a
// selection), import and export of "sensors.json", and the entry to automatic configuration.
// Every change goes to the controller as a whole new sensor document, then to the host's persist.
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/pages/raw/raw_record_tab.h"
#include "qx_mobile/services/pv/pv_records.h"

#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QLineEdit;

namespace qx {

template <class T> class TypedSlot;

namespace sensor_tab {

// What the list and the edit dialog read of one sensor; reading throws PvTypeError.
struct SensorRow {
    qint64 id = 0, channel = 0, type = 0, alertId = 0, pn = 0, sn = 0;
    QString name, unit, fun, memo, location;
    double wlMin = 0, wlMax = 0;
    bool enable = true, isVirtual = false;
};
SensorRow rowOf(const PvSensor& s);

// The edit dialog's fields.
struct SensorForm {
    QString id, name, channel;
    int type = 0;
    QString alertId, pn, sn, fun, unit, wlMin, wlMax, memo, location;
    bool enable = true, isVirtual = false;
};
qint64 nextSensorId(const std::vector<SensorRow>& rows);
// The defaults of "添加", from the first sensor with the largest id.
SensorForm newSensor(const std::vector<SensorRow>& rows);
SensorForm formOf(const SensorRow& row);
// The id the form saves under, or the message refusing it; edited is the row index, or -1 for new.
struct IdCheck {
    qint64 id = 0;
    std::optional<QString> message;
};
IdCheck checkId(const std::vector<SensorRow>& rows, int edited, const QString& idText);
// Writes the form into the record key by key; keys the form does not name stay.
void writeForm(PvSensor& record, const SensorForm& form, qint64 id);
// A new record: nothing but an empty "pv" object.
PvSensor blankRecord();

// The texts of a list row: name, channel column, unit column.
QString rowName(const SensorRow& r);
QString rowChannel(const SensorRow& r);
QString rowUnit(const SensorRow& r);

} // namespace sensor_tab

class SensorDialog final : public pv_pages::PvDialog {
    Q_OBJECT
public:
    // editing: the row index, or -1 for a new sensor; the check runs on 保存 and keeps the dialog open.
    using IdChecker = std::function<std::optional<QString>(const QString& idText)>;
    SensorDialog(QWidget* context, int fontPx, const QString& title, const sensor_tab::SensorForm& form, bool existing,
        IdChecker check);
    sensor_tab::SensorForm form() const;
    QLineEdit* field(const QString& label) const;

private:
    std::vector<std::pair<QString, QLineEdit*>> fields_;
    class QComboBox* type_;
    QCheckBox* enable_;
    QCheckBox* virtual_;
};

class SensorContent;

class RawSensorTab : public RawRecordTab {
    Q_OBJECT
public:
    RawSensorTab(RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger = nullptr,
        QWidget* parent = nullptr);

    // The list as decoded at the last rebuild.
    const std::vector<PvSensor>& sensors();
    const std::vector<sensor_tab::SensorRow>& rows();
    QString rowText(int index) override;
    bool selectMode() const { return selectMode_; }
    const std::set<qint64>& picked() const { return picked_; }

    // The tab's own actions, as its buttons run them.
    void toggleSelect();
    void togglePickAll();
    void deletePicked();
    void autoConfigure();
    void editParams();

    // The inline copy's parts.
    QString hintText() const;
    pv_pages::AutoModeChoices* modeChoices() const;

protected:
    QString document() const override;
    std::optional<QString> decode(const QString& text) override;
    int recordCount() const override { return int(rows_.size()); }
    void tapped(int row) override;
    void edit(int row) override;
    QByteArray exported() override;
    std::optional<QString> install(const QByteArray& bytes) override;
    RecordContent* content() const override;

private:
    void save(std::vector<PvSensor> next);

    TypedSlot<SensorContent>* sensorSlot_ = nullptr;
    std::vector<PvSensor> sensors_;
    std::vector<sensor_tab::SensorRow> rows_;
    bool selectMode_ = false;
    std::set<qint64> picked_;
};

} // namespace qx
