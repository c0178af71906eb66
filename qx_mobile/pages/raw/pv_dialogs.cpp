/*
 * Builds sensors from measured wavelengths and provides the dialogs that set the parameters for
 * it. runAutoFlow() opens AutoRunDialog, which can open AutoConfDialog on top; both edit a private
 * copy, conf_, and hand it back through a done callback. Only then does the flow write the
 * parameters to the controller, run configureFromWavelengths() and report the outcome in a message
 * bar. PvDialog supplies the common frame, with scrolling fields, a message line and a button row,
 * and CompactForm builds the inputs inside it. AutoModeRow is the direct route: a click there
 * changes the controller's mode at once.
 */
#include "qx_mobile/pages/raw/pv_dialogs.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace qx::pv_pages {

namespace {

constexpr const char* kDialogMark = "qxPvDialog";
constexpr int kReleaseMs = 400;

using num::intText;

QString pxSheet(const char* type, int px)
{
    return QStringLiteral("%1 { font-size: %2px; }").arg(QLatin1String(type)).arg(px);
}

} // namespace

// The position in this list is the type code. The range 0 to 5 is also written out in
// typeChoice(), checkAutoConf() and the AutoConfDialog constructor, so a new name needs changes
// there too.
const QStringList& sensorTypeNames()
{
    static const QStringList names { QStringLiteral("未定义"), QStringLiteral("温度"), QStringLiteral("应变"),
        QStringLiteral("压力"), QStringLiteral("位移"), QStringLiteral("振动") };
    return names;
}

// Codes outside 0 to 5 are shown as type 0: 3 gives "压力 (3)", 9 gives "未定义 (0)". The clamp also
// keeps the list index valid.
QString typeChoice(qint64 code)
{
    if (code < 0 || code > 5)
        code = 0;
    return sensorTypeNames()[int(code)] + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')');
}

QString numText(double v)
{
    // Whole numbers are formatted with no decimals, so 25.0 takes this branch and 0.5 does not.
    // NaN, infinities and magnitudes from 1e21 up go to num::text().
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e21)
        return num::fixed(v, 0);
    return num::text(v);
}

QPushButton* toolButton(const QString& label, int fontPx, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; min-width: 0; padding: 0 8px; font-size: %1px;"
                                    " font-weight: 400; }")
                         .arg(fontPx));
    b->setCursor(Qt::PointingHandCursor);
    // Without this a push button in a QDialog can become the one that Enter presses.
    b->setAutoDefault(false);
    return b;
}

QString modeHint(AutoMode mode)
{
    return mode == AutoMode::clear ? QStringLiteral("清空现有传感器，按当前波长重新配置。")
                                   : QStringLiteral("只为还没有传感器盖住的波长补传感器。");
}

// ---- the configuration step

AutoRun configureFromWavelengths(RawDaqController& daq)
{
    // Points with a channel outside 1 to 128 or a wavelength of zero or less are dropped, so
    // run.peaks counts only the usable ones.
    std::vector<PvPeak> peaks;
    for (const RawWlPoint& p : daq.liveData().wlForAuto())
        if (p.channel >= 1 && p.channel <= 128 && p.pm > 0)
            peaks.push_back({ p.channel, p.pm });
    AutoRun run;
    // Stops before anything is installed: in clear mode an empty peak list must not replace the
    // existing sensors.
    if (peaks.empty()) {
        run.error = QStringLiteral("还没有有效波长，不能自动配置");
        return run;
    }
    std::vector<PvSensor> next;
    QSet<qint64> before;
    try {
        // The ids are collected before the new list is built, so that added can be counted by
        // comparison. With ids 1 and 2 before and 1, 2, 3 and 4 after, added is 2. In clear mode a
        // new sensor that reuses an old id is not counted, which is why autoDone() reports peaks
        // for that mode.
        const std::vector<PvSensor> current = PvSensor::decode(daq.pvDocs().sensorsJson);
        for (const PvSensor& s : current)
            before.insert(s.id());
        next = autoFromPeaks(current, peaks, daq.settings().autoConf);
        for (const PvSensor& s : next)
            if (!before.contains(s.id()))
                ++run.added;
    } catch (const JsonError& e) {
        run.error = e.message();
        // The count is reset because the exception may come after counting has begun. Returning
        // here leaves the controller's sensor document as it was.
        run.added = 0;
        return run;
    } catch (const PvTypeError& e) {
        run.error = e.message();
        run.added = 0;
        return run;
    }
    // The controller is changed only here, after decoding and generation have both succeeded.
    daq.installSensors(PvAlert::encode(next));
    run.peaks = int(peaks.size());
    return run;
}

QString autoDone(const AutoConf& conf, const AutoRun& run)
{
    // Clear mode reports the number of peaks used; add mode reports the sensors added. Add mode
    // with added at 0 is a normal result, meaning that no new id appeared, and falls through to
    // the last text.
    if (conf.mode == AutoMode::clear)
        return QStringLiteral("已清空并按当前 ") + QString::number(run.peaks) + QStringLiteral(" 个峰重新配置");
    if (run.added > 0)
        return QStringLiteral("已为未配置的波长补了 ") + QString::number(run.added) + QStringLiteral(" 个传感器");
    return QStringLiteral("这些波长都已有传感器");
}

// ---- the parameter form

AutoConfTexts autoConfTexts(const AutoConf& c)
{
    // The coefficients run tc, t0, k, a to f. kCoefLabels and the pointer array in checkAutoConf()
    // use the same order and are matched by index, so the three must change together.
    return { intText(c.idStart), c.namePre, intText(c.snPre), intText(c.pn), intText(c.alertId), intText(c.wlMin),
        intText(c.wlMax), c.unit, c.fun,
        { numText(c.tc), numText(c.t0), numText(c.k), numText(c.a), numText(c.b), numText(c.c), numText(c.d),
            numText(c.e), numText(c.f) } };
}

namespace {

// Both bounds are inclusive.
struct IntRule {
    const char16_t* label;
    qint64 low, high;
};

// Writes message only on failure, so callers can pass the same string to one check after another.
// Surrounding blanks are accepted; empty text and non-numbers are refused in the same way as
// values out of range.
std::optional<qint64> takeInt(const QString& text, const IntRule& rule, QString& message)
{
    const std::optional<qint64> v = num::parseDecimalInt(text.trimmed());
    if (!v || *v < rule.low || *v > rule.high) {
        // The text names the field and its range: "0" as the id start gives "编号起点请填 1–999999".
        message = QString::fromUtf16(rule.label) + QStringLiteral("请填 ") + QString::number(rule.low) + QChar(0x2013)
            + QString::number(rule.high);
        return std::nullopt;
    }
    return v;
}

// These names serve both as field labels in AutoConfDialog and as the start of the error texts.
const std::array<const char16_t*, 9> kCoefLabels { u"tc", u"t0", u"k", u"a", u"b", u"c", u"d", u"e", u"f" };

} // namespace

// Checks the texts in a fixed order and stops at the first bad one, so the user sees one message
// at a time. The values gather in the local c, and out.conf stays empty until every check has
// passed; callers tell success from failure by conf, not by message.
AutoConfCheck checkAutoConf(AutoMode mode, int type, const AutoConfTexts& t)
{
    AutoConfCheck out;
    AutoConf c;
    c.mode = mode;
    // An unknown type is not an error here; it becomes 0.
    c.type = type < 0 || type > 5 ? 0 : type;
    // A reference into out, so a message written through m is already in the result when a check
    // returns early.
    QString& m = out.message;
    const auto idStart = takeInt(t.idStart, { u"编号起点", 1, 999999 }, m);
    if (!idStart)
        return out;
    c.idStart = *idStart;
    // Trimmed before the test, so a prefix made only of blanks counts as empty, and the stored
    // name carries no outer blanks.
    c.namePre = t.namePre.trimmed();
    if (c.namePre.isEmpty()) {
        m = QStringLiteral("名称前缀不能为空");
        return out;
    }
    const auto snPre = takeInt(t.snPre, { u"序列号前缀", 0, 2000000000 }, m);
    if (!snPre)
        return out;
    const auto pn = takeInt(t.pn, { u"产品编码", 0, 2000000000 }, m);
    if (!pn)
        return out;
    const auto alertId = takeInt(t.alertId, { u"报警 ID", 0, 999999 }, m);
    if (!alertId)
        return out;
    const auto wlMin = takeInt(t.wlMin, { u"最小边界", 0, 1000000 }, m);
    if (!wlMin)
        return out;
    const auto wlMax = takeInt(t.wlMax, { u"最大边界", 0, 1000000 }, m);
    if (!wlMax)
        return out;
    c.snPre = *snPre;
    c.pn = *pn;
    c.alertId = *alertId;
    c.wlMin = *wlMin;
    c.wlMax = *wlMax;
    c.unit = t.unit.trimmed();
    c.fun = t.fun.trimmed();
    if (c.unit.isEmpty() || c.fun.isEmpty()) {
        m = QStringLiteral("单位和公式不能为空");
        return out;
    }
    // Pointers into c let one loop fill nine separate members. Index i must mean the same
    // coefficient here, in t.coef and in kCoefLabels.
    std::array<double*, 9> coef { &c.tc, &c.t0, &c.k, &c.a, &c.b, &c.c, &c.d, &c.e, &c.f };
    for (std::size_t i = 0; i < coef.size(); ++i) {
        const std::optional<double> v = num::parseDouble(t.coef[i].trimmed());
        // The finite test is separate because a parsed double can still be an infinity or NaN,
        // which would otherwise end up in the formula's coefficients.
        if (!v || !std::isfinite(*v)) {
            m = QString::fromUtf16(kCoefLabels[i]) + QStringLiteral("请填数字");
            return out;
        }
        *coef[i] = *v;
    }
    out.conf = c;
    return out;
}

// ---- CompactForm

QLabel* CompactForm::title(const QString& text, QWidget* parent, int extra) const
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("dialogTitle"));
    // extra is added to the form's base size: a base of 12 with extra 2 gives a 14px title.
    l->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; font-weight: 400; }").arg(px_ + extra));
    l->setWordWrap(true);
    return l;
}

QLabel* CompactForm::text(const QString& text, QWidget* parent) const
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(pxSheet("QLabel", px_));
    l->setWordWrap(true);
    return l;
}

// Wraps a parentless input with its caption and optional hint, then appends the group to column.
// field(), area() and choice() all end here, and ownership passes along the way: the input becomes
// a child of box, and box is adopted by the widget that owns the column.
QWidget* CompactForm::box(QVBoxLayout* column, const QString& label, QWidget* input, const QString& helper) const
{
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* caption = new QLabel(label, box);
    caption->setProperty("qxRole", QStringLiteral("fieldLabel"));
    // One pixel below the form's size but not under 10: 14 gives 13, while 10 stays 10.
    caption->setStyleSheet(pxSheet("QLabel", std::max(10, px_ - 1)));
    v->addWidget(caption);
    input->setParent(box);
    v->addWidget(input);
    if (!helper.isEmpty()) {
        auto* hint = new QLabel(helper, box);
        hint->setProperty("qxRole", QStringLiteral("hint"));
        hint->setStyleSheet(pxSheet("QLabel", std::max(10, px_ - 1)));
        hint->setWordWrap(true);
        // Room for two lines of text plus 4 pixels; a longer helper text is cut off at that
        // height.
        hint->setMaximumHeight(2 * hint->fontMetrics().lineSpacing() + 4);
        v->addWidget(hint);
    }
    column->addWidget(box);
    column->addSpacing(8);
    return box;
}

QLineEdit* CompactForm::field(QVBoxLayout* column, const QString& label, const QString& value, const QString& helper,
    Qt::InputMethodHints keyboard) const
{
    auto* e = new QLineEdit(value);
    // The label doubles as the object name, so the input can be found through findChild() by its
    // caption.
    e->setObjectName(label);
    e->setInputMethodHints(keyboard);
    e->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 8px; font-size: %1px; }"
                                    " QLineEdit:focus { padding: 5px 7px; }")
                         .arg(px_));
    box(column, label, e, helper);
    return e;
}

QPlainTextEdit* CompactForm::area(
    QVBoxLayout* column, const QString& label, const QString& value, const QString& helper, int maxLines) const
{
    auto* e = new QPlainTextEdit(value);
    e->setObjectName(label);
    // Tab moves to the next input instead of inserting a tab character, which keeps keyboard
    // navigation the same as in the one-line fields.
    e->setTabChangesFocus(true);
    e->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: 6px 8px; font-size: %1px; }"
                                    " QPlainTextEdit:focus { padding: 5px 7px; }")
                         .arg(px_));
    // Each line is taken as one and a half times the font size plus 1, in integer arithmetic, with
    // 18 added for the frame. At 12px and 4 lines this is 4 * 19 + 18 = 94 pixels. Fewer than 2
    // lines counts as 2.
    e->setFixedHeight(std::max(2, maxLines) * (px_ * 3 / 2 + 1) + 18);
    box(column, label, e, helper);
    return e;
}

QComboBox* CompactForm::choice(QVBoxLayout* column, const QString& label, const QStringList& items, int current) const
{
    auto* c = new QComboBox;
    c->setObjectName(label);
    c->addItems(items);
    c->setCurrentIndex(current);
    c->setStyleSheet(QStringLiteral("QComboBox { padding: 6px 8px; font-size: %1px; }").arg(px_));
    box(column, label, c, {});
    return c;
}

QPushButton* CompactForm::action(const QString& label, QWidget* parent, bool filled) const
{
    auto* b = new QPushButton(label, parent);
    b->setProperty("qxKind", filled ? QStringLiteral("filled") : QStringLiteral("text"));
    b->setStyleSheet(QStringLiteral("QPushButton { min-width: 48px; min-height: 32px; padding: 0 12px;"
                                    " font-size: %1px; }")
                         .arg(px_));
    // Keeps Enter in a text field from pressing one of these buttons by default.
    b->setAutoDefault(false);
    return b;
}

// ---- PvDialog

PvDialog::PvDialog(QWidget* context, int fontPx)
    : QDialog(QxColors::dialogParent(context))
    , form_(fontPx)
{
    setProperty(kDialogMark, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 12);
    outer->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dialogScroll"));
    QWidget* inner = scrollingBody(scroll, Sideways::never);
    inner->setObjectName(QStringLiteral("dialogBody"));
    body_ = new QVBoxLayout(inner);
    body_->setContentsMargins(0, 0, 4, 0);
    body_->setSpacing(6);
    inner_ = inner;
    scroll_ = scroll;
    // Only the scroll area stretches. The message line and the buttons sit outside it, so they
    // stay in view however long the form gets.
    outer->addWidget(scroll, 1);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("dialogMessage"));
    message_->setWordWrap(true);
    message_->hide();
    outer->addWidget(message_);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    outer->addWidget(buttons_);
    setMinimumWidth(360);

    // finished also fires when the dialog is dismissed without closeWith(), for example with
    // Escape. word_ then keeps its earlier value, and the done handlers below treat anything but
    // their own confirming word as a cancel.
    connect(this, &QDialog::finished, this, [this] {
        // Receivers run during this emit, while the dialog and its fields still exist.
        emit answered(word_);
        // Released a moment later, so a closing animation can still draw the fields.
        QTimer::singleShot(kReleaseMs, this, [this] { deleteLater(); });
    });
}

// The cast holds because the constructor gives buttons_ a QHBoxLayout; replacing that layout with
// another kind would break it.
QBoxLayout* PvDialog::buttonRow() const { return static_cast<QBoxLayout*>(buttons_->layout()); }

void PvDialog::showEvent(QShowEvent* e)
{
    // As tall as the fields need, scrolling once that is more than the window offers; centred
    // over the window.
    const QWidget* w = parentWidget();
    // height() minus the scroll area's height is what the margins, message and buttons take. With
    // a parent 800 high and 120 of such extras, room is 800 - 80 - 120 = 600. Fields needing 900
    // then get 600 and scroll, fields needing 300 get 300, and the scroll area does not go below
    // 120. Without a parent, 800 is assumed.
    const int room = (w ? w->height() : 800) - 80 - (height() - scroll_->height());
    scroll_->setFixedHeight(std::max(120, std::min(inner_->sizeHint().height(), room)));
    // The resize must come before the move, because centring uses the final width and height.
    adjustSize();
    if (w)
        move(w->mapToGlobal(w->rect().center()) - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(e);
}

void PvDialog::closeWith(const QString& word)
{
    // The word is stored first, because accept() and reject() emit finished, whose handler reads
    // word_ at once.
    word_ = word;
    if (word == QLatin1String("cancel"))
        reject();
    else
        accept();
}

QPushButton* PvDialog::button(const QString& label) const
{
    // The button row is searched before the whole dialog, so a label used in both places finds the
    // row's button. The text must match exactly; no match gives null.
    for (QPushButton* b : buttons_->findChildren<QPushButton*>())
        if (b->text() == label)
            return b;
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == label)
            return b;
    return nullptr;
}

// An explicitly hidden label means no message, whether or not the dialog itself is on screen.
QString PvDialog::message() const { return message_->isHidden() ? QString() : message_->text(); }

void PvDialog::setMessage(const QString& text)
{
    message_->setText(text);
    // The alarm colour is looked up on each call, so the text takes the colours in force when the
    // message is set. Empty text hides the line again.
    message_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: %2px; }").arg(QxColors::of(this).alarm.name()).arg(form_.px()));
    message_->setVisible(!text.isEmpty());
}

PvDialog* PvDialog::top(const QWidget* context)
{
    if (!context || !context->window())
        return nullptr;
    // The loop does not stop at the first hit: with several visible dialogs, the last one in the
    // search order is returned. Null means none is visible.
    PvDialog* found = nullptr;
    for (PvDialog* d : context->window()->findChildren<PvDialog*>())
        if (d->isVisible())
            found = d;
    return found;
}

// ---- mode buttons

AutoModeChoices::AutoModeChoices(AutoMode mode, int fontPx, std::function<void(AutoMode)> onPick, QWidget* parent)
    : QWidget(parent)
    , mode_(mode)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto make = [&](const QString& label, AutoMode m) {
        QPushButton* b = viewChoice(label, this);
        b->setStyleSheet(pxSheet("QPushButton", fontPx));
        b->setAutoDefault(false);
        // A click only reports the mode through onPick. mode_ and the marking change in setMode(),
        // which the owner calls once it has accepted the pick.
        connect(b, &QPushButton::clicked, this, [onPick, m] {
            if (onPick)
                onPick(m);
        });
        row->addWidget(b, 1);
        return b;
    };
    clear_ = make(QStringLiteral("清空式"), AutoMode::clear);
    add_ = make(QStringLiteral("增量式"), AutoMode::add);
    // Marks the initial mode without calling onPick, so an owner's callback cannot run while its
    // own pointer to this widget is still unset.
    setMode(mode);
}

void AutoModeChoices::setMode(AutoMode mode)
{
    mode_ = mode;
    markSelected(clear_, mode == AutoMode::clear);
    markSelected(add_, mode == AutoMode::add);
}

QPushButton* AutoModeChoices::choice(AutoMode mode) const { return mode == AutoMode::clear ? clear_ : add_; }

// ---- parameter dialog

AutoConfDialog::AutoConfDialog(
    QWidget* context, const AutoConf& conf, int fontPx, std::function<void(std::optional<AutoConf>)> done)
    : PvDialog(context, fontPx)
    , conf_(conf)
{
    setWindowTitle(QStringLiteral("自动配置参数"));
    const CompactForm& f = form();
    body()->addWidget(f.title(QStringLiteral("自动配置参数"), this, 2));
    // The picked mode lives only in modes_ until save() reads it; conf_ is not touched by a click.
    modes_ = new AutoModeChoices(
        conf.mode, fontPx, [this](AutoMode m) { modes_->setMode(m); }, this);
    body()->addWidget(modes_);
    body()->addSpacing(4);

    const AutoConfTexts t = autoConfTexts(conf);
    const auto digits = Qt::ImhDigitsOnly;
    const auto signedNumber = Qt::ImhFormattedNumbersOnly;
    // save() reads fields_ by position, so the order of these calls is a contract: nine plain
    // fields, then the nine coefficients. The type box between them is kept in type_ and does not
    // shift the positions.
    auto add = [&](const QString& label, const QString& value, const QString& helper, Qt::InputMethodHints k) {
        fields_.emplace_back(label, f.field(body(), label, value, helper, k));
    };
    add(QStringLiteral("编号起点"), t.idStart, {}, digits);
    add(QStringLiteral("名称前缀"), t.namePre, {}, Qt::ImhNone);
    add(QStringLiteral("序列号前缀"), t.snPre, {}, digits);
    add(QStringLiteral("产品编码"), t.pn, {}, digits);
    QStringList types;
    // The items are added in code order, so the box's current index is the type code that save()
    // passes on. A stored type outside 0 to 5 selects item 0.
    for (int i = 0; i < 6; ++i)
        types.append(pv_pages::typeChoice(i));
    type_ = f.choice(body(), QStringLiteral("类型"), types, conf.type >= 0 && conf.type <= 5 ? int(conf.type) : 0);
    add(QStringLiteral("报警 ID"), t.alertId, QStringLiteral("0＝禁用"), digits);
    add(QStringLiteral("最小边界"), t.wlMin, QStringLiteral("相对波长，皮米"), digits);
    add(QStringLiteral("最大边界"), t.wlMax, QStringLiteral("相对波长，皮米"), digits);
    add(QStringLiteral("单位"), t.unit, {}, Qt::ImhNone);
    add(QStringLiteral("公式"), t.fun, {}, Qt::ImhNone);
    for (std::size_t i = 0; i < kCoefLabels.size(); ++i)
        add(QString::fromUtf16(kCoefLabels[i]), t.coef[i], {}, signedNumber);
    body()->addStretch(1);

    auto* cancel = f.action(QStringLiteral("取消"), this);
    auto* save = f.action(QStringLiteral("保存"), this, true);
    buttonRow()->addWidget(cancel);
    buttonRow()->addWidget(save);
    connect(cancel, &QPushButton::clicked, this, [this] { closeWith(QStringLiteral("cancel")); });
    connect(save, &QPushButton::clicked, this, &AutoConfDialog::save);
    // done gets the checked parameters only for the word "save". Every other way of closing gives
    // it nullopt.
    connect(this, &PvDialog::answered, this, [this, done = std::move(done)](const QString& word) {
        if (done)
            done(word == QLatin1String("save") ? std::optional<AutoConf>(conf_) : std::nullopt);
    });
}

QLineEdit* AutoConfDialog::field(const QString& label) const
{
    // Searches by caption and returns null for an unknown one. The type box is not among these
    // fields.
    for (const auto& [l, e] : fields_)
        if (l == label)
            return e;
    return nullptr;
}

void AutoConfDialog::save()
{
    AutoConfTexts t;
    // Listed in the same order as the constructor's add() calls. There are nine entries, so
    // coef[0] comes from fields_[9] and coef[8] from fields_[17]. A field added in one place only
    // would shift the values after it into the wrong members.
    QString* plain[] = { &t.idStart, &t.namePre, &t.snPre, &t.pn, &t.alertId, &t.wlMin, &t.wlMax, &t.unit, &t.fun };
    for (std::size_t i = 0; i < std::size(plain); ++i)
        *plain[i] = fields_[i].second->text();
    for (std::size_t i = 0; i < t.coef.size(); ++i)
        t.coef[i] = fields_[std::size(plain) + i].second->text();
    const AutoConfCheck check = checkAutoConf(modes_->mode(), type_->currentIndex(), t);
    // On a failed check the dialog stays open with the first message, and conf_ keeps its earlier
    // values.
    if (!check.conf) {
        setMessage(check.message);
        return;
    }
    // Must come before closeWith(), because the done handler reads conf_ while the dialog is
    // closing.
    conf_ = *check.conf;
    closeWith(QStringLiteral("save"));
}

// ---- run dialog

AutoRunDialog::AutoRunDialog(
    QWidget* context, const AutoConf& conf, int fontPx, std::function<void(std::optional<AutoConf>)> done)
    : PvDialog(context, fontPx)
    , conf_(conf)
{
    setWindowTitle(QStringLiteral("自动配置"));
    const CompactForm& f = form();
    body()->addWidget(f.title(QStringLiteral("自动配置"), this, 2));
    modes_ = new AutoModeChoices(
        conf.mode, fontPx,
        [this](AutoMode m) {
            // Only the mode is replaced in the dialog's copy, and show_() then redraws from it.
            // The controller does not see the pick unless the dialog closes with "run".
            conf_ = conf_.copyWith(m);
            show_();
        },
        this);
    body()->addWidget(modes_);
    hint_ = f.text(QString(), this);
    hint_->setObjectName(QStringLiteral("autoHint"));
    hint_->setProperty("qxRole", QStringLiteral("fieldLabel"));
    body()->addWidget(hint_);
    params_ = f.text(QString(), this);
    params_->setObjectName(QStringLiteral("autoParams"));
    body()->addWidget(params_);
    auto* edit = f.action(QStringLiteral("改参数"), this);
    body()->addWidget(edit, 0, Qt::AlignLeft);
    body()->addStretch(1);
    connect(edit, &QPushButton::clicked, this, &AutoRunDialog::editParams);

    auto* cancel = f.action(QStringLiteral("取消"), this);
    auto* run = f.action(QStringLiteral("配置"), this, true);
    buttonRow()->addWidget(cancel);
    buttonRow()->addWidget(run);
    connect(cancel, &QPushButton::clicked, this, [this] { closeWith(QStringLiteral("cancel")); });
    connect(run, &QPushButton::clicked, this, [this] { closeWith(QStringLiteral("run")); });
    connect(this, &PvDialog::answered, this, [this, done = std::move(done)](const QString& word) {
        if (done)
            done(word == QLatin1String("run") ? std::optional<AutoConf>(conf_) : std::nullopt);
    });
    // Fills the hint and parameter labels, which were created empty, so it must follow the
    // creation of all three widgets it writes to.
    show_();
}

QString AutoRunDialog::hintText() const { return hint_->text(); }
QString AutoRunDialog::paramText() const { return params_->text(); }

// Redraws the mode buttons, the hint and the parameter line from conf_. Code that changes conf_
// has to call this afterwards or the dialog shows old values.
void AutoRunDialog::show_()
{
    modes_->setMode(conf_.mode);
    hint_->setText(modeHint(conf_.mode));
    params_->setText(QStringLiteral("参数：") + conf_.namePre + QStringLiteral("  边界 ") + QString::number(conf_.wlMin)
        + QLatin1Char('/') + QString::number(conf_.wlMax) + QStringLiteral("  公式 ") + conf_.fun);
}

void AutoRunDialog::editParams()
{
    // The parameter dialog starts from this dialog's copy, including a mode picked here, and its
    // result goes back into the same copy. Cancelling leaves conf_ unchanged.
    auto* d = new AutoConfDialog(
        this, conf_, form().px(), [self = QPointer<AutoRunDialog>(this)](std::optional<AutoConf> c) {
            // The QPointer covers a run dialog destroyed in the meantime; the visibility test
            // covers one that has closed but still awaits its delayed deletion.
            if (!c || !self || !self->isVisible())
                return;
            self->conf_ = *c;
            self->show_();
        });
    d->open();
}

// ---- mode row of the sensor tab

AutoModeRow::AutoModeRow(RawDaqController* daq, PersistStep onPersist, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onPersist_(std::move(onPersist))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // Without a controller the row still builds, showing the clear mode at font size 11, and its
    // clicks do nothing.
    choices_ = new AutoModeChoices(
        daq ? daq->settings().autoConf.mode : AutoMode::clear, daq ? daq->settings().wlFont : 11,
        [this](AutoMode m) {
            // Picking the mode already in force returns here, so nothing is written and onPersist_
            // does not run.
            if (!daq_ || daq_->settings().autoConf.mode == m)
                return;
            // copyWith() starts from the controller's present parameters, so a mode click does not
            // bring back older values of the other fields.
            daq_->pageView().setAutoConf(daq_->settings().autoConf.copyWith(m));
            choices_->setMode(m);
            if (onPersist_)
                onPersist_();
        },
        this);
    box->addWidget(choices_);
}

void AutoModeRow::refresh()
{
    // Takes over a mode set elsewhere, such as by the run dialog, and touches the buttons only
    // when it differs. This path does not call onPersist_.
    if (daq_ && daq_->settings().autoConf.mode != choices_->mode())
        choices_->setMode(daq_->settings().autoConf.mode);
}

// ---- the flow

void runAutoFlow(QWidget* tab, RawDaqController* daq, PersistStep onPersist)
{
    if (!tab || !daq)
        return;
    // The dialog is opened without blocking, so the controller may be gone by the time the user
    // answers. The handler therefore holds a QPointer rather than the raw pointer.
    QPointer<RawDaqController> d(daq);
    auto* dialog = new AutoRunDialog(tab, daq->settings().autoConf, daq->settings().wlFont,
        [guard = ShownGuard(tab), tab = QPointer<QWidget>(tab), d, onPersist](std::optional<AutoConf> conf) {
            // Cancelling ends the flow here, before the controller's parameters are changed.
            if (!conf || !guard || !d)
                return;
            // Must precede the run, because configureFromWavelengths() takes its parameters from
            // the controller's settings and not from conf.
            d->pageView().setAutoConf(*conf);
            const AutoRun run = configureFromWavelengths(*d);
            // The guard is tested again after the run and after onPersist, since either may
            // execute code that affects the tab the message bar needs.
            if (!guard)
                return;
            // On an error the message is shown and onPersist is skipped, as no new sensors were
            // installed.
            if (run.error) {
                MessageBar::show(tab, *run.error);
                return;
            }
            if (onPersist)
                onPersist();
            if (!guard)
                return;
            MessageBar::show(tab, autoDone(*conf, run));
        });
    dialog->open();
}

} // namespace qx::pv_pages
