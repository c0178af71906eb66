/*
 * Lists the sensors of the controller's JSON document and changes them by dialog, selection, file
 * import or automatic configuration. decode() turns the document into sensors_, the full records,
 * and rows_, plain values for display; both have the same order, so one index serves both. An edit
 * never touches these caches: it copies the records, changes the copy and gives it to save(),
 * which encodes it back into the controller. Code that reads the caches calls ensure() first. On
 * the way through the dialog a row becomes a form of texts, and writeForm() puts the checked texts
 * into a record.
 */
#include "qx_mobile/pages/raw/raw_sensor_tab.h"

#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

namespace qx {

using pv_pages::numText;

namespace sensor_tab {

// Reads all values once at decoding. An accessor that throws on a wrong type thus fails there,
// where decode() catches it, and not while a row is painted.
SensorRow rowOf(const PvSensor& s)
{
    SensorRow r;
    r.id = s.id();
    r.channel = s.channel();
    r.type = s.type();
    r.alertId = s.alertId();
    r.pn = s.pn();
    r.sn = s.sn();
    r.name = s.name();
    r.unit = s.unit();
    r.fun = s.fun();
    r.memo = s.memo();
    r.location = s.location();
    r.wlMin = s.wlMin();
    r.wlMax = s.wlMax();
    r.enable = s.enabled();
    r.isVirtual = s.isVirtual();
    return r;
}

// One above the highest id, so gaps aren't filled: 3 and 7 give 8. An empty list gives 1.
qint64 nextSensorId(const std::vector<SensorRow>& rows)
{
    qint64 top = 0;
    for (const SensorRow& r : rows)
        top = std::max(top, r.id);
    return top + 1;
}

// Proposes a new sensor modelled on the one with the highest id, wherever it stands in the list.
// If that is id 7 on channel 2, the form gets id 8, name "n8", serial 10008 and channel 2. An
// empty list gives fixed defaults.
SensorForm newSensor(const std::vector<SensorRow>& rows)
{
    const SensorRow* t = nullptr;
    for (const SensorRow& r : rows)
        if (!t || r.id > t->id)
            t = &r;
    const qint64 id = nextSensorId(rows);
    SensorForm f;
    f.id = QString::number(id);
    f.name = QStringLiteral("n") + f.id;
    f.channel = QString::number(t ? t->channel : 1);
    f.type = int(t ? t->type : 0);
    f.alertId = QString::number(t ? t->alertId : 0);
    f.pn = QString::number(t ? t->pn : 69);
    f.sn = QString::number(10000 + id);
    // An empty formula or unit isn't taken over from the model; the default is used instead.
    f.fun = t && !t->fun.isEmpty() ? t->fun : QStringLiteral("x");
    f.unit = t && !t->unit.isEmpty() ? t->unit : QStringLiteral("pm");
    f.wlMin = numText(t ? t->wlMin : 1520000);
    f.wlMax = numText(t ? t->wlMax : 1522000);
    f.memo = t ? t->memo : QString();
    f.location = t ? t->location : QString();
    f.enable = t ? t->enable : true;
    // Not taken over: a new sensor starts as a real one even if the model is virtual.
    f.isVirtual = false;
    return f;
}

SensorForm formOf(const SensorRow& r)
{
    SensorForm f;
    f.id = QString::number(r.id);
    f.name = r.name;
    f.channel = QString::number(r.channel);
    // The dialog offers types 0 to 5. Any other value is shown as 0, and saving the form then
    // stores 0.
    f.type = r.type >= 0 && r.type <= 5 ? int(r.type) : 0;
    f.alertId = QString::number(r.alertId);
    f.pn = QString::number(r.pn);
    f.sn = QString::number(r.sn);
    f.fun = r.fun;
    f.unit = r.unit;
    f.wlMin = numText(r.wlMin);
    f.wlMax = numText(r.wlMax);
    f.memo = r.memo;
    f.location = r.location;
    f.enable = r.enable;
    f.isVirtual = r.isVirtual;
    return f;
}

// The edited row may keep its own id, so it is left out of the comparison. For a new sensor edited
// is -1, which matches no row, and all rows are compared.
IdCheck checkId(const std::vector<SensorRow>& rows, int edited, const QString& idText)
{
    IdCheck c;
    // Text that is no integer becomes 0 and is refused by the same test as zero and negative ids.
    c.id = num::parseDecimalInt(idText.trimmed()).value_or(0);
    if (c.id <= 0) {
        c.message = QStringLiteral("传感器 ID 须 ≥ 1");
        return c;
    }
    for (int i = 0; i < int(rows.size()); ++i)
        if (i != edited && rows[std::size_t(i)].id == c.id) {
            c.message = QStringLiteral("传感器 ID 重复");
            return c;
        }
    return c;
}

namespace {
qint64 intOr(const QString& text, qint64 fallback) { return num::parseDecimalInt(text.trimmed()).value_or(fallback); }
// Refuses "nan" and infinities along with text that is no number, so neither can get into a
// window.
std::optional<double> decimal(const QString& text)
{
    const std::optional<double> v = num::parseDouble(text.trimmed());
    return v && std::isfinite(*v) ? v : std::nullopt;
}
} // namespace

// Writes the form into a record, leaving fields the form doesn't have as they are. The id comes as
// an argument, already checked or newly chosen, and f.id isn't read.
void writeForm(PvSensor& rec, const SensorForm& f, qint64 id)
{
    // The current channel stays when the field holds no integer; a new record has none (0).
    qint64 channel = 0;
    try {
        channel = rec.channel();
    } catch (const PvTypeError&) { }
    rec.setField("id", id);
    rec.setField("name", json::fromQString(f.name.trimmed()));
    rec.setField("channel", intOr(f.channel, channel));
    rec.setField("type", f.type);
    // Negative numbers become 0, which the dialog explains as disabled.
    rec.setField("alertId", std::max<qint64>(0, intOr(f.alertId, 0)));
    rec.setField("pn", intOr(f.pn, 0));
    rec.setField("sn", intOr(f.sn, 0));
    rec.setField("memo", json::fromQString(f.memo.trimmed()));
    rec.setField("location", json::fromQString(f.location.trimmed()));
    const QString fun = f.fun.trimmed();
    // The formula is never stored empty; "x" takes its place.
    rec.setPv("fun", fun.isEmpty() ? QStringLiteral("x") : fun);
    rec.setPv("unit", f.unit.trimmed());
    const auto lo = decimal(f.wlMin), hi = decimal(f.wlMax);
    // Both ends must be valid numbers. If one isn't, the record keeps the window it had, and a new
    // record gets none.
    if (lo && hi)
        rec.setWindow(*lo, *hi);
    rec.setField("enable", f.enable);
    rec.setField("virtual", f.isVirtual);
}

// The starting point for added and copied sensors; writeForm() fills in the rest.
PvSensor blankRecord()
{
    Json o = Json::object();
    o["pv"] = Json::object();
    return PvSensor(std::move(o));
}

QString rowName(const SensorRow& r)
{
    if (!r.name.isEmpty())
        return r.name;
    return r.isVirtual ? QStringLiteral("虚拟") : QStringLiteral("未命名");
}

// A virtual sensor shows no channel number; a real one on channel 3 reads "CH3".
QString rowChannel(const SensorRow& r)
{
    return r.isVirtual ? QStringLiteral("虚拟") : QStringLiteral("CH") + QString::number(r.channel);
}

QString rowUnit(const SensorRow& r) { return r.unit.isEmpty() ? QStringLiteral("—") : r.unit; }

} // namespace sensor_tab

using namespace sensor_tab;

// ---- edit dialog

SensorDialog::SensorDialog(
    QWidget* context, int fontPx, const QString& title, const SensorForm& f, bool existing, IdChecker check)
    : PvDialog(context, fontPx)
{
    setWindowTitle(title);
    const pv_pages::CompactForm& cf = PvDialog::form();
    body()->addWidget(cf.title(title, this, 2));
    const auto digits = Qt::ImhDigitsOnly;
    // Appends to fields_ in call order. form() reads the texts back by position, so these calls
    // and its list must be changed together.
    auto add = [&](const QString& label, const QString& value, const QString& helper, Qt::InputMethodHints k) {
        fields_.emplace_back(label, cf.field(body(), label, value, helper, k));
    };
    add(QStringLiteral("传感器ID"), f.id, QStringLiteral("自动递增，可修改"), digits);
    add(QStringLiteral("名称"), f.name, {}, Qt::ImhNone);
    add(QStringLiteral("通道"), f.channel, {}, digits);
    QStringList types;
    // The position in the list is the type value itself, so the order must not change.
    for (int i = 0; i < 6; ++i)
        types.append(pv_pages::typeChoice(i));
    type_ = cf.choice(body(), QStringLiteral("类型"), types, f.type);
    add(QStringLiteral("报警ID"), f.alertId, QStringLiteral("0＝禁用"), digits);
    add(QStringLiteral("产品编码"), f.pn, {}, digits);
    add(QStringLiteral("序列号"), f.sn, {}, digits);
    add(QStringLiteral("公式"), f.fun, {}, Qt::ImhNone);
    add(QStringLiteral("单位"), f.unit, {}, Qt::ImhNone);
    add(QStringLiteral("波长起点"), f.wlMin, {}, Qt::ImhFormattedNumbersOnly);
    add(QStringLiteral("波长终点"), f.wlMax, {}, Qt::ImhFormattedNumbersOnly);
    add(QStringLiteral("备注"), f.memo, {}, Qt::ImhNone);
    add(QStringLiteral("位置"), f.location, {}, Qt::ImhNone);
    enable_ = new QCheckBox(QStringLiteral("启用"), this);
    enable_->setChecked(f.enable);
    virtual_ = new QCheckBox(QStringLiteral("虚拟传感器"), this);
    virtual_->setChecked(f.isVirtual);
    for (QCheckBox* c : { enable_, virtual_ }) {
        c->setStyleSheet(QStringLiteral("QCheckBox { font-size: %1px; }").arg(fontPx));
        body()->addWidget(c);
    }
    body()->addStretch(1);

    // The buttons answer with a word. Only "save" has its id checked here, as a copy is given a
    // new id and the other answers need none.
    record_tab::addButtons(this, existing, [this, check = std::move(check)](const QString& word) {
        // An id the list refuses keeps the dialog open with its message.
        if (word == QLatin1String("save"))
            if (const std::optional<QString> m
                = check ? check(field(QStringLiteral("传感器ID"))->text()) : std::nullopt) {
                setMessage(*m);
                return;
            }
        closeWith(word);
    });
}

// Finds a field by its visible label, null if there is none. The id check relies on this, so a
// renamed label must be renamed there too.
QLineEdit* SensorDialog::field(const QString& label) const
{
    for (const auto& [l, e] : fields_)
        if (l == label)
            return e;
    return nullptr;
}

SensorForm SensorDialog::form() const
{
    SensorForm f;
    // The twelve texts in the order of the add() calls in the constructor. The type is a choice
    // and isn't among them.
    QString* texts[] = { &f.id, &f.name, &f.channel, &f.alertId, &f.pn, &f.sn, &f.fun, &f.unit, &f.wlMin, &f.wlMax,
        &f.memo, &f.location };
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *texts[i] = fields_[i].second->text();
    // A combo box without a selection reports -1, which is stored as type 0.
    f.type = std::max(0, type_->currentIndex());
    f.enable = enable_->isChecked();
    f.isVirtual = virtual_->isChecked();
    return f;
}

namespace {

// Paints a row straight from the tab's rows and picks, so the model index serves only for its row
// number.
class SensorDelegate final : public QStyledItemDelegate {
public:
    SensorDelegate(RawSensorTab* tab, QObject* parent)
        : QStyledItemDelegate(parent)
        , tab_(tab)
    { }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The height follows the font setting: 11 px gives a row of 34 px.
        const int px = tab_ && tab_->daq() ? tab_->daq()->settings().wlFont : 11;
        return { 200, px * 2 + 12 };
    }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // The view may still ask for a row after the list has become shorter or the tab is gone.
        if (!tab_ || index.row() >= int(tab_->rows().size()))
            return;
        const SensorRow& r = tab_->rows()[std::size_t(index.row())];
        const QxColors& k = QxColors::of(qobject_cast<const QWidget*>(opt.widget));
        record_tab::paintRowFrame(p, opt, k, tab_->daq() ? tab_->daq()->settings().wlFont : 11);
        QRect rest = opt.rect.adjusted(8, 0, -8, 0);
        // Cuts a column of width w off the left and leaves a gap of 6 px, so the order of the
        // calls is the order on screen.
        auto take = [&](int w) {
            QRect c(rest.left(), rest.top(), w, rest.height());
            rest.setLeft(rest.left() + w + 6);
            return c;
        };
        if (tab_->selectMode()) {
            // Picks are kept by id and not by row, so they stay with their sensor when rows move.
            const bool on = tab_->picked().count(r.id) > 0;
            const QRect box = take(20);
            const QRectF sq(box.left() + 2.5, box.center().y() - 7.5, 15, 15);
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(on ? k.primary : k.textMuted, 1.5));
            p->setBrush(on ? k.primary : Qt::transparent);
            p->drawRoundedRect(sq, 3, 3);
            if (on) {
                p->setPen(QPen(Qt::white, 2));
                QPainterPath tick;
                tick.moveTo(sq.left() + 3.5, sq.center().y());
                tick.lineTo(sq.left() + 6.5, sq.bottom() - 4);
                tick.lineTo(sq.right() - 3, sq.top() + 4);
                p->setBrush(Qt::NoBrush);
                p->drawPath(tick);
            }
        }
        auto text = [&](const QRect& c, const QString& s, const QColor& col, Qt::Alignment a) {
            p->setPen(col);
            p->drawText(c, int(a | Qt::AlignVCenter), p->fontMetrics().elidedText(s, Qt::ElideRight, c.width()));
        };
        text(take(36), QString::number(r.id), k.textMuted, Qt::AlignLeft);
        // Width of the four columns after the name with the four gaps before them: 168 + 24 = 192.
        // With 300 px left the name gets 108, and never less than 20. A changed column width below
        // must be changed here too.
        const int fixed = 52 + 40 + 36 + 40 + 4 * 6;
        text(take(std::max(20, rest.width() - fixed)), rowName(r), k.text, Qt::AlignLeft);
        text(take(52), rowChannel(r), k.textSecondary, Qt::AlignHCenter);
        text(take(40), rowUnit(r), k.textSecondary, Qt::AlignRight);
        // Alert id 0 means disabled and is dimmed.
        text(take(36), QString::number(r.alertId), r.alertId != 0 ? k.textSecondary : k.textMuted, Qt::AlignRight);
        text(take(40), r.enable ? QStringLiteral("启用") : QStringLiteral("停用"), r.enable ? k.ok : k.textMuted,
            Qt::AlignRight);
        // paint() calls no save() itself and counts on the state saved by paintRowFrame(), so
        // there must be no return between the two.
        p->restore();
    }

private:
    QPointer<RawSensorTab> tab_;
};

} // namespace

// One copy of the tab's content: the automatic modes and their hint above the buttons.
class SensorContent final : public RecordContent {
public:
    SensorContent(RawSensorTab* tab, RawDaqController* daq, pv_pages::PersistStep onPersist)
        : RecordContent(tab)
        , tab_(tab)
    {
        modes_ = new pv_pages::AutoModeRow(daq, std::move(onPersist), this);
        modes_->setMaximumWidth(360);
        column()->addWidget(modes_);
        hint_ = new ToneText(
            {}, [](const QxColors& k) { return k.textMuted; }, { 12 }, this);
        column()->addWidget(hint_);
        // The buttons call the tab, not this content, so every copy acts on the same selection and
        // document.
        addButton(QStringLiteral("自动配置"), tab, &RawSensorTab::autoConfigure);
        addButton(QStringLiteral("改参数"), tab, &RawSensorTab::editParams);
        addButton(QStringLiteral("添加"), tab, &RawSensorTab::add);
        addButton(QStringLiteral("导入"), tab, &RawSensorTab::importFile);
        addButton(QStringLiteral("导出"), tab, &RawSensorTab::exportFile);
        // These three are kept, as their text or visibility changes with the selection.
        select_ = addButton(QStringLiteral("选择"), tab, &RawSensorTab::toggleSelect);
        all_ = addButton(QStringLiteral("全选"), tab, &RawSensorTab::togglePickAll);
        delete_ = addButton(QStringLiteral("删除"), tab, &RawSensorTab::deletePicked);
        finish(
            QStringLiteral("sensorList"), [tab](QObject* parent) { return new SensorDelegate(tab, parent); }, true);
    }

    pv_pages::AutoModeRow* modes() const { return modes_; }
    ToneText* hint() const { return hint_; }

protected:
    void refreshParts() override
    {
        modes_->refresh();
        RawDaqController* daq = tab_->daq();
        // Without a controller the hint is that of the clear mode.
        const QString hint = pv_pages::modeHint(daq ? daq->settings().autoConf.mode : AutoMode::clear);
        if (hint_->text() != hint)
            hint_->setText(hint);
    }

    // Shows the selection state on the buttons; select-all and delete are visible in select mode
    // only.
    void refreshChanged() override
    {
        const bool sel = tab_->selectMode();
        const std::size_t n = tab_->rows().size(), m = tab_->picked().size();
        select_->setText(sel ? QStringLiteral("完成") : QStringLiteral("选择"));
        all_->setVisible(sel);
        delete_->setVisible(sel);
        // An empty list has 0 of 0 picked, which must not read as everything picked, hence the
        // test for n > 0.
        all_->setText(n > 0 && m == n ? QStringLiteral("取消全选") : QStringLiteral("全选"));
        delete_->setText(m == 0 ? QStringLiteral("删除") : QStringLiteral("删除 ") + QString::number(m));
    }

private:
    QPointer<RawSensorTab> tab_;
    pv_pages::AutoModeRow* modes_;
    ToneText* hint_;
    QPushButton* select_;
    QPushButton* all_;
    QPushButton* delete_;
};

// ---- the tab

RawSensorTab::RawSensorTab(
    RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger, QWidget* parent)
    : RawRecordTab(daq, std::move(onPersist), messenger,
        { QStringLiteral("sensors.json"), QStringLiteral("已导出传感器"), QStringLiteral("已导入传感器") }, parent)
{
    sensorSlot_ = new TypedSlot<SensorContent>(
        QStringLiteral("传感器"), FullscreenFit::flex,
        [this](bool) {
            // The callback is wrapped so that onPersist_ is read and checked when it is called,
            // and may be empty.
            return new SensorContent(this, daq_, [this] {
                if (onPersist_)
                    onPersist_();
            });
        },
        this);
    place(sensorSlot_);
    sensorSlot_->setHelp(new HelpButton(QStringLiteral("sensor"), true));
    // The content listens to the tab alone, so a change in the controller is passed on as the
    // tab's own signal.
    if (daq_)
        connect(daq_, &RawDaqController::changed, this, &RawSensorTab::changed);
    sensorSlot_->setListenable(
        Listenable(this, &RawSensorTab::changed), [](SensorContent* content, bool) { content->refresh(); });
}

// Without a controller the document is an empty list, not an error.
QString RawSensorTab::document() const { return daq_ ? daq_->pvDocs().sensorsJson : QStringLiteral("[]"); }

// Rebuilds both caches from the text and returns the error message, or nothing on success.
std::optional<QString> RawSensorTab::decode(const QString& text)
{
    // Cleared first, so a document that can't be decoded shows an empty list and not the sensors
    // of the one before.
    sensors_.clear();
    rows_.clear();
    std::optional<QString> error;
    try {
        // Both lists are finished locally and then moved in together; an exception halfway can't
        // leave them with different lengths.
        std::vector<PvSensor> list = PvSensor::decode(text);
        std::vector<SensorRow> rows;
        rows.reserve(list.size());
        for (const PvSensor& s : list)
            rows.push_back(rowOf(s));
        sensors_ = std::move(list);
        rows_ = std::move(rows);
    } catch (const JsonError& e) {
        error = e.message();
    } catch (const PvTypeError& e) {
        error = e.message();
    }
    // Picks of sensors that are gone are dropped.
    std::set<qint64> ids;
    for (const SensorRow& r : rows_)
        ids.insert(r.id);
    // After a failed decode there are no rows, so all picks go. erase() returns the next position,
    // which keeps the loop valid.
    for (auto it = picked_.begin(); it != picked_.end();)
        it = ids.count(*it) ? std::next(it) : picked_.erase(it);
    return error;
}

// The reference is to the cache itself and its contents change with the next decode, so copy what
// is needed for longer.
const std::vector<PvSensor>& RawSensorTab::sensors()
{
    ensure();
    return sensors_;
}

const std::vector<SensorRow>& RawSensorTab::rows()
{
    ensure();
    return rows_;
}

// The index must be that of an existing row; it isn't checked.
QString RawSensorTab::rowText(int index) { return rowName(rows()[std::size_t(index)]); }

// Encodes the records into the controller and then runs the persist step. setPvConfig() takes
// sensors and alerts together, so the current alerts are passed back unchanged.
void RawSensorTab::save(std::vector<PvSensor> next)
{
    if (!daq_)
        return;
    daq_->setPvConfig(PvAlert::encode(next), daq_->pvDocs().alertsJson);
    if (onPersist_)
        onPersist_();
}

void RawSensorTab::tapped(int row)
{
    if (!selectMode_) {
        edit(row);
        return;
    }
    const qint64 id = rows_[std::size_t(row)].id;
    // erase() returns how many it removed: 0 means the id wasn't picked, and it is added instead.
    if (!picked_.erase(id))
        picked_.insert(id);
    step();
}

// A row of 0 or more edits that sensor; a negative one adds a new sensor.
void RawSensorTab::edit(int row)
{
    ensure();
    const bool existing = row >= 0;
    const SensorForm start = existing ? formOf(rows_[std::size_t(row)]) : newSensor(rows_);
    QString title = QStringLiteral("添加传感器");
    if (existing) {
        const SensorRow& r = rows_[std::size_t(row)];
        title = r.name.isEmpty() ? QStringLiteral("传感器 ") + QString::number(r.id) : r.name;
    }
    // The edited sensor is found again by its place in the document it was opened on.
    const QString openedOn = decodedText();
    // The id is checked against the rows at that moment, so one taken while the dialog was open is
    // refused as well.
    auto* d = new SensorDialog(this, daq_ ? daq_->settings().wlFont : 11, title, start, existing,
        [this, row](const QString& idText) { return checkId(rows(), row, idText).message; });
    connect(d, &pv_pages::PvDialog::answered, this, [this, d, row, openedOn](const QString& word) {
        if (!ShownGuard(this) || word == QLatin1String("cancel"))
            return;
        ensure();
        // Applies to dialogs opened on a row. A new sensor depends on no row and can still be
        // added to a changed list.
        if (row >= 0 && decodedText() != openedOn)
            return; // the list changed under the dialog; its row may be another sensor now
        std::vector<PvSensor> next = sensors_;
        const SensorForm form = d->form();
        if (word == QLatin1String("save")) {
            // The dialog has checked the id before; this check uses the rows of the document about
            // to be changed, and supplies the id as a number.
            const IdCheck c = checkId(rows_, row, form.id);
            if (c.message)
                return;
            if (row >= 0) {
                // Written over the existing record, so fields the dialog doesn't show are kept.
                writeForm(next[std::size_t(row)], form, c.id);
            } else {
                PvSensor rec = blankRecord();
                writeForm(rec, form, c.id);
                next.push_back(std::move(rec));
            }
        } else if (word == QLatin1String("copy")) {
            // A copy takes the texts as they stand in the dialog and leaves the original alone.
            // The id typed there is ignored: with 5 as the highest, the copy gets 6.
            PvSensor rec = blankRecord();
            writeForm(rec, form, nextSensorId(rows_));
            next.push_back(std::move(rec));
        } else if (word == QLatin1String("delete") && row >= 0) {
            next.erase(next.begin() + row);
        } else {
            // An unknown word, or "delete" for a sensor not yet added, saves nothing.
            return;
        }
        save(std::move(next));
    });
    d->open();
}

void RawSensorTab::toggleSelect()
{
    selectMode_ = !selectMode_;
    // Leaving select mode drops the picks, so the next selection starts empty.
    if (!selectMode_)
        picked_.clear();
    step();
}

void RawSensorTab::togglePickAll()
{
    ensure();
    // With everything picked the button clears the picks; otherwise it adds the missing ones.
    if (!rows_.empty() && picked_.size() == rows_.size()) {
        picked_.clear();
    } else {
        for (const SensorRow& r : rows_)
            picked_.insert(r.id);
    }
    step();
}

// Asks first and deletes on a yes. An empty selection asks nothing.
void RawSensorTab::deletePicked()
{
    ensure();
    if (picked_.empty())
        return;
    int m = 0;
    // Counts the rows whose id is picked, which are the ones the question is about.
    for (const SensorRow& r : rows_)
        m += picked_.count(r.id) ? 1 : 0;
    // A copy, so the answer applies to the sensors asked about even if the picks change while the
    // question is open.
    const std::set<qint64> chosen = picked_;
    raw_config_page::ask(this, QStringLiteral("删除传感器"),
        QStringLiteral("删除所选 ") + QString::number(m) + QStringLiteral(" 个传感器？"), QStringLiteral("删除"),
        [this, guard = ShownGuard(this), chosen, m](std::optional<bool> yes) {
            // No answer counts as no, and an answer after the page is gone is ignored.
            if (!yes || !*yes || !guard)
                return;
            // The document may have changed since the question. Sensors are chosen by id, so moved
            // rows do no harm.
            ensure();
            std::vector<PvSensor> next;
            for (std::size_t i = 0; i < rows_.size(); ++i)
                if (!chosen.count(rows_[i].id))
                    next.push_back(sensors_[i]);
            save(std::move(next));
            // save() runs the persist callback, so the guard is tested again before the members
            // are used.
            if (!guard)
                return;
            picked_.clear();
            selectMode_ = false;
            step();
            MessageBar::show(this, QStringLiteral("已删除 ") + QString::number(m) + QStringLiteral(" 个传感器"));
        });
}

// Encoded from the decoded records, not copied from the controller's text.
QByteArray RawSensorTab::exported() { return PvAlert::encode(sensors()).toUtf8(); }

// Returns the message to show, or nothing when the sensors were installed.
std::optional<QString> RawSensorTab::install(const QByteArray& bytes)
{
    try {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        // Thrown as JsonError so that one handler turns both bad text and bad JSON into the
        // returned message.
        if (utf8.hasError())
            throw JsonError(QStringLiteral("文件不是有效的 UTF-8 文本"));
        // Decoded before the controller is touched; if this throws JsonError, its sensors stay as
        // they were.
        const std::vector<PvSensor> list = PvSensor::decode(text);
        daq_->installSensors(PvAlert::encode(list));
    } catch (const JsonError& e) {
        return e.message();
    }
    // Reached only after a successful install, so a refused file is never persisted.
    if (onPersist_)
        onPersist_();
    return std::nullopt;
}

void RawSensorTab::autoConfigure() { pv_pages::runAutoFlow(this, daq_, onPersist_); }

void RawSensorTab::editParams()
{
    if (!daq_)
        return;
    auto* d = new pv_pages::AutoConfDialog(this, daq_->settings().autoConf, daq_->settings().wlFont,
        [this, guard = ShownGuard(this)](std::optional<AutoConf> c) {
            // Nothing is saved if the dialog gives no values, the page is gone or the controller
            // has been destroyed meanwhile.
            if (!c || !guard || !daq_)
                return;
            daq_->pageView().setAutoConf(*c);
            if (onPersist_)
                onPersist_();
            // Tested once more, since the persist callback has run in between.
            if (guard)
                MessageBar::show(this, QStringLiteral("已保存自动配置参数"));
        });
    d->open();
}

RecordContent* RawSensorTab::content() const { return sensorSlot_->content(); }
QString RawSensorTab::hintText() const { return sensorSlot_->content()->hint()->text(); }
pv_pages::AutoModeChoices* RawSensorTab::modeChoices() const { return sensorSlot_->content()->modes()->choices(); }

} // namespace qx
