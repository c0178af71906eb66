/*
 * Shows the alarm records as five-line rows and turns a dialog answer or an imported file into a
 * complete new list. A save or copy passes through read() twice: first as the dialog's check,
 * while a refusal can still be shown, and again once the dialog has closed, because the list may
 * have changed in between. Edits and imports both end in save(), which encodes the list and gives
 * it to the controller before the persist step runs. records_ is only a decoded copy of the
 * controller's document, so edit(), rowText() and exported() go through ensure() or records()
 * before using it.
 */
#include "qx_mobile/pages/raw/raw_alert_tab.h"

#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace qx {

using pv_pages::numText;

namespace alert_tab {

namespace {
// The editable form of the bands, one "lo hi" pair per line: bands 0 to 40 and 60 to 80 become "0
// 40" and "60 80" on two lines. No bands give an empty field.
QString bandLines(const std::vector<PvBand>& bands)
{
    QStringList lines;
    for (const PvBand& b : bands)
        lines.append(numText(b.lo) + QLatin1Char(' ') + numText(b.hi));
    return lines.join(QLatin1Char('\n'));
}

// The display form of the same bands, on one line: 0 to 40 and 60 to 80 under 正常 read "正常
// 0–40，60–80". An empty list shows 无, so the row keeps its line and the block stays five lines
// high.
QString bandLine(const char16_t* label, const std::vector<PvBand>& bands)
{
    QStringList parts;
    for (const PvBand& b : bands)
        parts.append(numText(b.lo) + QChar(0x2013) + numText(b.hi));
    return QString::fromUtf16(label) + QLatin1Char(' ') + (parts.isEmpty() ? QStringLiteral("无") : parts.join(u'，'));
}
} // namespace

// One above the highest ID, so gaps are not refilled: IDs 2 and 7 give 8. The search starts from
// 0, which makes the first ID of an empty list 1 and keeps 0 from being proposed; the tab's note
// gives 0 the meaning "disabled" on the sensor side.
qint64 nextAlertId(const std::vector<PvAlert>& list)
{
    qint64 top = 0;
    for (const PvAlert& a : list)
        top = std::max(top, a.id());
    return top + 1;
}

// The initializer is positional and has to follow the member order of AlertTexts. All eight
// members are strings, so two swapped entries would still compile and land in the wrong fields.
AlertTexts textsOf(const PvAlert& a)
{
    return { QString::number(a.id()), a.name(), bandLines(a.bands(PvKind::normal)), bandLines(a.bands(PvKind::warning)),
        bandLines(a.bands(PvKind::alarm)), numText(a.speedOf(PvKind::normal)), numText(a.speedOf(PvKind::warning)),
        numText(a.speedOf(PvKind::alarm)) };
}

AlertTexts newTexts(const std::vector<PvAlert>& list)
{
    AlertTexts t;
    t.id = QString::number(nextAlertId(list));
    return t;
}

// Parses the form against the IDs it may not reuse. With IDs 1 and 4, saving record 0 leaves only
// 4 taken, so the record may keep its own 1. A copy counts both as taken and ignores the ID typed
// in the form, using 5 instead. With edited at -1 no index is skipped, so a new record is checked
// against the whole list.
AlertInput read(const std::vector<PvAlert>& list, int edited, const QString& word, const AlertTexts& t)
{
    const bool copy = word == QLatin1String("copy");
    QSet<qint64> taken;
    for (int i = 0; i < int(list.size()); ++i)
        if (copy || i != edited)
            taken.insert(list[std::size_t(i)].id());
    const QString id = copy ? QString::number(nextAlertId(list)) : t.id;
    return AlertInput::parse(
        id, t.name, t.normal, t.warning, t.alarm, t.speedNormal, t.speedWarning, t.speedAlarm, taken);
}

QStringList blockLines(const PvAlert& a)
{
    const QString name = a.name().isEmpty() ? QStringLiteral("未命名") : a.name();
    return { QString::number(a.id()) + QStringLiteral("  ") + name, bandLine(u"正常", a.bands(PvKind::normal)),
        bandLine(u"预警", a.bands(PvKind::warning)), bandLine(u"报警", a.bands(PvKind::alarm)),
        QStringLiteral("变化率 ") + numText(a.speedOf(PvKind::normal)) + QLatin1Char('/')
            + numText(a.speedOf(PvKind::warning)) + QLatin1Char('/') + numText(a.speedOf(PvKind::alarm)) };
}

// All or nothing: the records reach the result only after the last one has passed, so a refused
// file comes back with an error and an empty list. The refusals are thrown as JsonError to share
// one exit with the errors of the decoder.
Imported importCheck(const QByteArray& bytes)
{
    Imported out;
    try {
        // Stateless makes a multi-byte character cut off at the end of the file count as an error
        // instead of being held back for a further call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        // decode() converts only when its result becomes a QString, so the error flag means
        // something only after the line above.
        if (utf8.hasError())
            throw JsonError(QStringLiteral("文件不是有效的 UTF-8 文本"));
        std::vector<PvAlert> list = PvAlert::decode(text);
        if (list.empty())
            throw JsonError(QStringLiteral("空文件"));
        // IDs must be unique within the file: 1, 2, 1 is refused at the third record. The IDs of
        // the current list play no part, since an import replaces that list.
        QSet<qint64> seen;
        for (const PvAlert& a : list) {
            if (const std::optional<QString> gap = a.gap())
                throw JsonError(*gap);
            if (seen.contains(a.id()))
                throw JsonError(QStringLiteral("报警 ID 重复"));
            seen.insert(a.id());
        }
        out.records = std::move(list);
    } catch (const JsonError& e) {
        out.error = e.message();
    }
    return out;
}

} // namespace alert_tab

using namespace alert_tab;

// ---- edit dialog

namespace {
const QString kId = QStringLiteral("报警配置ID");
const QString kBandHint = QStringLiteral("每行一区间，起点<终点");
const QString kSpeedHint = QStringLiteral("单位/s，≥0");

QString textOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return e->toPlainText();
    return {};
}
} // namespace

// Builds the form from top to bottom. Each label serves both as the caption and as the key that
// field() looks up, and the order in which the fields are appended is the order texts() reads them
// in.
AlertDialog::AlertDialog(
    QWidget* context, int fontPx, const QString& title, const AlertTexts& t, bool existing, Check check)
    : PvDialog(context, fontPx)
    , check_(std::move(check))
{
    setWindowTitle(title);
    const pv_pages::CompactForm& f = form();
    body()->addWidget(f.title(title, this, 2));
    fields_.emplace_back(kId, f.field(body(), kId, t.id, QStringLiteral("自动递增，可修改"), Qt::ImhDigitsOnly));
    fields_.emplace_back(QStringLiteral("名称"), f.field(body(), QStringLiteral("名称"), t.name));
    const std::pair<QString, QString> bands[] = { { QStringLiteral("正常范围"), t.normal },
        { QStringLiteral("预警范围"), t.warning }, { QStringLiteral("报警范围"), t.alarm } };
    for (const auto& [label, value] : bands)
        fields_.emplace_back(label, f.area(body(), label, value, kBandHint, 4));
    const std::pair<QString, QString> speeds[] = { { QStringLiteral("正常变化率"), t.speedNormal },
        { QStringLiteral("预警变化率"), t.speedWarning }, { QStringLiteral("报警变化率"), t.speedAlarm } };
    for (const auto& [label, value] : speeds)
        fields_.emplace_back(label, f.field(body(), label, value, kSpeedHint, Qt::ImhFormattedNumbersOnly));
    body()->addStretch(1);

    record_tab::addButtons(this, existing, [this](const QString& word) { attempt(word); });
}

// A refusal puts the message on the validation line and leaves the dialog open with the input
// intact; only an accepted word closes it. An empty check_ accepts everything.
void AlertDialog::attempt(const QString& word)
{
    if (const std::optional<QString> m = check_ ? check_(word, texts()) : std::nullopt) {
        setMessage(*m);
        return;
    }
    closeWith(word);
}

// Pairs fields with members by position, not by label: fields_[2] is the normal band because the
// constructor appends it third. A field added or moved there needs the same change in this array,
// and fields_ must hold at least as many entries as the array.
AlertTexts AlertDialog::texts() const
{
    AlertTexts t;
    QString* out[]
        = { &t.id, &t.name, &t.normal, &t.warning, &t.alarm, &t.speedNormal, &t.speedWarning, &t.speedAlarm };
    for (std::size_t i = 0; i < std::size(out); ++i)
        *out[i] = textOf(fields_[i].second);
    return t;
}

// Labels are compared exactly; an unknown one gives nullptr, which setField() then ignores because
// both casts fail on it.
QWidget* AlertDialog::field(const QString& label) const
{
    for (const auto& [l, w] : fields_)
        if (l == label)
            return w;
    return nullptr;
}

void AlertDialog::setField(const QString& label, const QString& text)
{
    QWidget* w = field(label);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->setPlainText(text);
}

namespace {

// Five lines per record in the list font; the lines are made once per list, not per paint.
class AlertDelegate final : public QStyledItemDelegate {
public:
    // The tab is held through a QPointer, so a delegate that outlives it falls back to 11 px in
    // px() instead of reading a destroyed object.
    AlertDelegate(RawAlertTab* tab, QObject* parent)
        : QStyledItemDelegate(parent)
        , tab_(tab)
    { }
    int px() const { return tab_ && tab_->daq() ? tab_->daq()->settings().wlFont : 11; }
    // The height has to match paint(): five lines plus 8 px above and 8 px below. With a line
    // spacing of 14 px that is 5 * 14 + 16 = 86 px. Both take the size from px(), so a changed
    // list font moves them together.
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const override
    {
        QFont f = opt.font;
        f.setPixelSize(px());
        return { 200, 5 * QFontMetrics(f).lineSpacing() + 16 };
    }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const QxColors& k = QxColors::of(qobject_cast<const QWidget*>(opt.widget));
        const QFont f = record_tab::paintRowFrame(p, opt, k, px());
        p->setPen(k.text);
        const QFontMetrics fm(f);
        const QStringList lines = index.data().toString().split(QLatin1Char('\n'));
        int y = opt.rect.top() + 8;
        // Lines are cut with an ellipsis rather than wrapped, since the row height has room for
        // one text line per entry.
        for (const QString& line : lines) {
            const QRect r(opt.rect.left() + 8, y, opt.rect.width() - 16, fm.lineSpacing());
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(line, Qt::ElideRight, r.width()));
            y += fm.lineSpacing();
        }
        p->restore();
    }

private:
    QPointer<RawAlertTab> tab_;
};

} // namespace

// One copy of the tab's content: the note on the factory record above the buttons.
class AlertContent final : public RecordContent {
public:
    explicit AlertContent(RawAlertTab* tab)
        : RecordContent(tab)
    {
        const int px = fontPx();
        auto* head = new QHBoxLayout;
        head->setSpacing(4);
        // The slot's own buttons sit over the right end of this line.
        head->setContentsMargins(0, 0, 40, 0);
        auto* note = new QLabel(QStringLiteral("出厂记录：常规温度设置。点选编辑。传感器报警 ID＝0 为禁用。"), this);
        note->setProperty("qxRole", QStringLiteral("fieldLabel"));
        note->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; }").arg(px));
        note->setWordWrap(true);
        note->setObjectName(QStringLiteral("alertNote"));
        // The line takes the tab's width up to its own length, so the help button follows its end; only a
        // narrower tab wraps it.
        QFont noteFont = note->font();
        // The size from the style sheet need not show in font() before the widget is polished, so
        // it is set by hand for the width measurement.
        noteFont.setPixelSize(px);
        note->setMaximumWidth(QFontMetrics(noteFont).horizontalAdvance(note->text()) + 2);
        note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        head->addWidget(note, 1);
        head->addWidget(new HelpButton(QStringLiteral("alert"), true, this));
        head->addStretch(0);
        column()->addLayout(head);
        addButton(QStringLiteral("添加"), tab, &RawAlertTab::add);
        addButton(QStringLiteral("导入"), tab, &RawAlertTab::importFile);
        addButton(QStringLiteral("导出"), tab, &RawAlertTab::exportFile);
        finish(
            QStringLiteral("alertList"), [tab](QObject* parent) { return new AlertDelegate(tab, parent); }, false);
    }
};

// The controller's change signal is passed on through the tab's own changed, and the content
// listens to the tab alone. Without a controller that link is left out, but the content can still
// be refreshed through the tab.
RawAlertTab::RawAlertTab(RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger, QWidget* parent)
    : RawRecordTab(daq, std::move(onPersist), messenger,
        { QStringLiteral("alert.json"), QStringLiteral("已导出报警"), QStringLiteral("已导入报警") }, parent)
{
    alertSlot_ = new TypedSlot<AlertContent>(
        QStringLiteral("报警"), FullscreenFit::flex, [this](bool) { return new AlertContent(this); }, this);
    place(alertSlot_);
    if (daq_)
        connect(daq_, &RawDaqController::changed, this, &RawAlertTab::changed);
    alertSlot_->setListenable(
        Listenable(this, &RawAlertTab::changed), [](AlertContent* content, bool) { content->refresh(); });
}

QString RawAlertTab::document() const { return daq_ ? daq_->pvDocs().alertsJson : QString(); }

// The list is cleared first, so a text that fails to decode leaves an empty list and a message,
// not the records of the previous document.
std::optional<QString> RawAlertTab::decode(const QString& text)
{
    records_.clear();
    try {
        records_ = PvAlert::effective(text);
    } catch (const JsonError& e) {
        return e.message();
    } catch (const std::exception&) {
        return QStringLiteral("报警文件无法解析");
    }
    return std::nullopt;
}

// The reference is to the tab's own list, which the next decode() clears and refills. Take a copy
// before changing or keeping it, as edit() does.
const std::vector<PvAlert>& RawAlertTab::records()
{
    ensure();
    return records_;
}

QString RawAlertTab::rowText(int index) { return blockLines(records()[std::size_t(index)]).join(QLatin1Char('\n')); }

// Sensors and alarms are set in one call, so the current sensor document is handed back unchanged.
// The persist step comes last because the controller must already hold the new list; without a
// controller neither happens.
void RawAlertTab::save(const std::vector<PvAlert>& next)
{
    if (!daq_)
        return;
    daq_->setPvConfig(daq_->pvDocs().sensorsJson, PvAlert::encode(next));
    if (onPersist_)
        onPersist_();
}

// A negative index opens the form for a new record. The dialog does not block, so everything after
// open() happens in the answered handler, perhaps on a list that has changed meanwhile.
void RawAlertTab::edit(int index)
{
    ensure();
    const bool existing = index >= 0;
    QString title = QStringLiteral("添加报警");
    AlertTexts start = newTexts(records_);
    if (existing) {
        const PvAlert& a = records_[std::size_t(index)];
        start = textsOf(a);
        title = a.name().isEmpty() ? QStringLiteral("报警 ") + QString::number(a.id()) : a.name();
    }
    // Remembers which document the index belongs to; the handler compares it before using the
    // index again.
    const QString openedOn = decodedText();
    // The check calls records() at each press, so a duplicate ID is judged against the list as it
    // is then, not as it was on opening.
    auto* d = new AlertDialog(this, daq_ ? daq_->settings().wlFont : 11, title, start, existing,
        [this, index](const QString& word, const AlertTexts& t) { return read(records(), index, word, t).error; });
    connect(d, &pv_pages::PvDialog::answered, this, [this, d, index, openedOn](const QString& word) {
        if (!ShownGuard(this) || word == QLatin1String("cancel"))
            return;
        ensure();
        // A new record is exempt: it is appended, so no place in the list matters to it.
        if (index >= 0 && decodedText() != openedOn)
            return; // the list changed under the dialog; its place may hold another record now
        std::vector<PvAlert> next = records_;
        if (word == QLatin1String("delete")) {
            if (index < 0)
                return;
            next.erase(next.begin() + index);
            save(next);
            return;
        }
        // Parses again because the check returned only its message, and because an ID free at that
        // time may be taken by now. The fields can still be read here, as they outlive the answer.
        const AlertInput in = read(next, index, word, d->texts());
        if (in.error)
            return;
        const bool fresh = word == QLatin1String("copy") || index < 0;
        PvAlert made;
        // A save writes into the record at its place. A copy or a new record fills a blank one
        // that is appended, so copying record 0 of three adds a fourth with the form's values and
        // leaves record 0 as it was.
        PvAlert& target = fresh ? made : next[std::size_t(index)];
        target.write(in.id, in.name, in.normal, in.warning, in.alarm, in.speedNormal, in.speedWarning, in.speedAlarm);
        if (fresh)
            next.push_back(made);
        save(next);
    });
    d->open();
}

QByteArray RawAlertTab::exported() { return PvAlert::encode(records()).toUtf8(); }

// Replaces the whole list rather than merging into it. A refused file returns before save(),
// leaving document and storage untouched.
std::optional<QString> RawAlertTab::install(const QByteArray& bytes)
{
    const Imported in = importCheck(bytes);
    if (in.error)
        return in.error;
    save(in.records);
    return std::nullopt;
}

RecordContent* RawAlertTab::content() const { return alertSlot_->content(); }

} // namespace qx
