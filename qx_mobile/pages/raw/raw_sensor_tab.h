#pragma once
// The sensor tab: the controller's sensor list with adding, editing, copying, deleting (also a
// selection), import and export of "sensors.json", and the entry to automatic configuration.
// Every change goes to the controller as a whole new sensor document, then to the host's persist.
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/services/pv/pv_records.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <set>
#include <vector>

class QAbstractItemView;
class QCheckBox;
class QLineEdit;

namespace qx {

class FullscreenSlot;
class Messenger;
class RawDaqController;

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

class RawSensorTab : public QWidget {
    Q_OBJECT
public:
    RawSensorTab(RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger = nullptr,
        QWidget* parent = nullptr);

    // The list as decoded at the last rebuild, and the decoder's message when it failed.
    const std::vector<PvSensor>& sensors();
    const std::vector<sensor_tab::SensorRow>& rows();
    std::optional<QString> decodeError();
    bool selectMode() const { return selectMode_; }
    const std::set<qint64>& picked() const { return picked_; }
    // Steps on every new list or selection, so the copies know when to redraw.
    int revision() const { return revision_; }
    RawDaqController* daq() const { return daq_; }

    // The tab's actions, as its buttons and rows run them.
    void tap(int row);
    void add();
    void toggleSelect();
    void togglePickAll();
    void deletePicked();
    void exportFile();
    void importFile();
    void autoConfigure();
    void editParams();

    FullscreenSlot* slot() const { return slot_; }
    // The inline copy's parts.
    QPushButton* button(const QString& label) const;
    QAbstractItemView* list() const;
    QString hintText() const;
    QString errorText() const;
    pv_pages::AutoModeChoices* modeChoices() const;

signals:
    void changed();

private:
    void ensure();
    void edit(int row);
    void save(std::vector<PvSensor> next);

    QPointer<RawDaqController> daq_;
    pv_pages::PersistStep onPersist_;
    Messenger* messenger_;
    FullscreenSlot* slot_ = nullptr;
    QString decodedText_;
    bool decoded_ = false;
    std::vector<PvSensor> sensors_;
    std::vector<sensor_tab::SensorRow> rows_;
    std::optional<QString> error_;
    bool selectMode_ = false;
    std::set<qint64> picked_;
    int revision_ = 0;
};

} // namespace qx
