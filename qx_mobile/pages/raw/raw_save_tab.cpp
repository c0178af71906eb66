/*
 * Builds the page that edits the recorder's save settings, with one card per stored job. Pressing
 * a switch, leaving a field or importing a file makes a changed copy of the settings, and store()
 * applies it to the recorder and then writes it to the preferences. Switches and status lines hold
 * no state of their own: refresh() redraws them from the recorder when it signals a change, on
 * show and on palette changes. The field texts are loaded apart from that, at construction and
 * after an import, so a refresh never overwrites what is being typed. The checks and texts in
 * raw_save work on plain values and need no widgets.
 */
#include "qx_mobile/pages/raw/raw_save_tab.h"

#include "qx_mobile/pages/raw/save_dir_bar.h"
#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/record/recorder_panel.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/section_card.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace qx {

namespace {

const QString kTag = QStringLiteral("save");
// The kind that alone has a batch field, a drop count in its status line and the .pcapng hint.
const QString kRaw = QStringLiteral("raw");

using num::intText;

// A numeric limit with the sentence shown when a text is refused. The bounds are written out in
// the sentence, so a changed constant needs a changed text too.
struct Range {
    SaveLimitRange range;
    const char16_t* message;
};
// In the order of LimitField after the prefix.
const std::array<Range, 5> kRanges { {
    { save_limits::kFileMaxMb, u"单文件须为 1–2048 MB" },
    { save_limits::kFileMaxFrame, u"最大帧数须为 1–1000000" },
    { save_limits::kFileMaxCount, u"最大文件数须为 1–10000" },
    { save_limits::kVolumeMaxMb, u"最大体积须为 1–102400 MB" },
    { save_limits::kDiskLimit, u"磁盘占比须为 1–99" },
} };

// Gives the number only if the trimmed text is an integer inside the range; empty text, letters
// and out-of-range values all give nothing.
std::optional<int> inRange(const QString& text, SaveLimitRange range)
{
    const std::optional<qint64> v = num::parseInt(text.trimmed());
    // Tested on the 64-bit value, before the cast: 4294967297 narrowed to int first would become 1
    // and pass as a valid limit.
    if (!v || !range.holds(*v))
        return std::nullopt;
    return int(*v);
}

// A compact outlined switch, painted from the palette at paint time.
class SaveToggle final : public QAbstractButton {
public:
    SaveToggle(const QString& label, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(label);
        // Not checkable, so a click changes nothing in the look by itself; the page sets the state
        // from the stored job once the press is handled.
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setPixelSize(13);
        setFont(f);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Muted is only a look: the button stays enabled and still emits clicks, so press() has to
    // ignore those that make no sense. The two properties make the state readable from outside, as
    // the members are private.
    void setState(bool selected, bool muted)
    {
        // A refresh sets all switches again, so an unchanged state returns before asking for a
        // repaint.
        if (selected == selected_ && muted == muted_)
            return;
        selected_ = selected;
        muted_ = muted;
        setProperty("qxSelected", selected);
        setProperty("qxMuted", muted);
        setCursor(muted ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
    // Leaves 10 px at each side of the label. A font height of 16 gives int(19.2) + 8 = 27, raised
    // to the minimum of 28; a height of 20 gives 32.
    QSize sizeHint() const override
    {
        const int w = fontMetrics().horizontalAdvance(text()) + 20;
        return { w, qMax(28, int(fontMetrics().height() * 1.2) + 8) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QxColors& k = QxColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the
        // widget, where it would otherwise be cut at the edges.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        // Selection wins over hover, and a muted switch shows no hover at all.
        if (selected_)
            p.fillPath(path, k.primarySoft);
        else if (underMouse() && !muted_)
            p.fillPath(path, k.overlay);
        p.setPen(QPen(selected_ ? k.primary : k.border, 1));
        p.drawPath(path);
        p.setPen(selected_ ? k.primaryText : muted_ ? k.textMuted : k.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    // The hover fill depends on underMouse(), so entering and leaving both ask for a repaint.
    void enterEvent(QEnterEvent* e) override
    {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override
    {
        QAbstractButton::leaveEvent(e);
        update();
    }

private:
    bool selected_ = false;
    bool muted_ = false;
};

// One card's widgets.
struct Card {
    // The job's name. Cards keep no pointer to a job; the current one is looked up by this name at
    // each use.
    QString kind;
    SectionCard* card = nullptr;
    std::vector<std::pair<raw_save::Switch, SaveToggle*>> toggles; // in the order shown
    // Indexed by LimitField.
    std::array<QLineEdit*, raw_save::kLimitFields> fields {};
    // Set on the raw card only, null on the others.
    QLineEdit* batch = nullptr;
    QLabel* status = nullptr;
};

// Commits a field when it loses the focus.
class FocusCommit final : public QObject {
public:
    FocusCommit(QObject* parent, std::function<void()> commit)
        : QObject(parent)
        , commit_(std::move(commit))
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Qt also sends FocusOut when the window is deactivated or a popup opens, so the commit
        // may run with nothing edited and must then do nothing.
        if (e->type() == QEvent::FocusOut)
            commit_();
        // The event is passed on, not consumed, so the line edit still handles its own loss of
        // focus.
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> commit_;
};

} // namespace

namespace raw_save {

// The order must be that of LimitField, as the results are put into the fields, and read back by
// checkLimits(), by index.
LimitTexts limitTexts(const SaveJob& j)
{
    return { j.filePre, intText(j.fileMaxMb), intText(j.fileMaxFrame), intText(j.fileMaxCount), intText(j.volumeMaxMb),
        intText(j.diskLimit) };
}

// Checks the prefix, then the five numbers, and stops at the first failure, naming its field and
// message. On success the result is a copy of the stored job with all six values replaced.
LimitCheck checkLimits(const SaveJob& stored, const LimitTexts& texts)
{
    const QString prefix = texts[0].trimmed();
    if (!save_limits::validPrefix(prefix))
        return { std::nullopt, LimitField::prefix, QStringLiteral("前缀仅限字母、数字、_、-，最长 32") };
    std::array<int, 5> values {};
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
        const auto v = inRange(texts[i + 1], kRanges[i].range);
        // The numbers start one place after the prefix: a failure at i = 2 is the file count,
        // which is LimitField 3.
        if (!v)
            return { std::nullopt, LimitField(i + 1), QString::fromUtf16(kRanges[i].message) };
        values[i] = *v;
    }
    // Reached only when all texts have passed, so a refusal never yields a partly changed job.
    SaveJob::Changes c;
    c.filePre = prefix;
    c.fileMaxMb = values[0];
    c.fileMaxFrame = values[1];
    c.fileMaxCount = values[2];
    c.volumeMaxMb = values[3];
    c.diskLimit = values[4];
    return { stored.copy(c), std::nullopt, {} };
}

// Gives no reason for a refusal; the caller shows kBatchMessage itself.
std::optional<int> parseBatch(const QString& text) { return inRange(text, save_limits::kBatchSeconds); }

namespace {

// The first state that applies decides the line: off, paused, fault, waiting for data, writing a
// file. A job that is off or paused therefore shows neither file nor unwritten count, while the
// other three states append the count when it is above zero.
QString recordingLine(const SaveJob& job, const SaveStatus& s)
{
    if (!job.enable)
        return QStringLiteral("关闭");
    if (job.pause)
        return QStringLiteral("暂停");
    // What came while nothing could be written stays said after writing resumed.
    const QString unwritten = s.unwritten > 0 ? QStringLiteral("  未写入 ") + intText(s.unwritten) : QString();
    if (s.fault)
        return *s.fault + (s.reason ? QStringLiteral("：") + *s.reason : QString()) + unwritten;
    // Enabled and without fault, but no file is open yet.
    if (!s.file)
        return QStringLiteral("等待数据") + unwritten;
    QString line = *s.file + QStringLiteral("  ") + intText(s.frames) + QStringLiteral(" 帧");
    if (job.name == kRaw && s.drops > 0)
        line += QStringLiteral("  丢 ") + intText(s.drops);
    return line + unwritten;
}

} // namespace

QString statusLine(const SaveJob& job, const SaveStatus& s)
{
    // Sealing goes on after a kind is switched off or paused, so falling behind is said in every state.
    const QString line = recordingLine(job, s);
    if (!s.sealBehind)
        return line;
    // The number is the sum of both counts: 3 pending and 2 left are shown as 5 files queued.
    return line + QStringLiteral("\n压缩跟不上，排队 ") + intText(s.sealPending + s.sealLeft)
        + QStringLiteral(" 个文件");
}

// Every kind besides raw and "pv" gets the plain .qx2dat hint, so a kind with another suffix needs
// a branch of its own.
QString hintOf(const QString& kind)
{
    if (kind == kRaw)
        return QStringLiteral(
            "后缀 .pcapng，Wireshark 直接能开。帧是一个 UDP 数据报；丢了几个、事件和统计都在文件里。");
    if (kind == QLatin1String("pv"))
        return QStringLiteral("后缀 .qx2dat。须先在设置中开启物理量计算。");
    return QStringLiteral("后缀 .qx2dat");
}

// Built at the first call and kept until the program ends, so the reference stays valid. The four
// formats share one kind and differ in compressType. Labels must stay unique, since
// RawSaveTab::toggle() finds a switch by its label.
const std::vector<Switch>& switches()
{
    static const std::vector<Switch> all { { SwitchKind::enable, QStringLiteral("启用"), {} },
        { SwitchKind::pause, QStringLiteral("暂停"), {} }, { SwitchKind::compress, QStringLiteral("压缩"), {} },
        { SwitchKind::compressType, QStringLiteral("zip"), QStringLiteral("zip") },
        { SwitchKind::compressType, QStringLiteral("gz"), QStringLiteral("gz") },
        { SwitchKind::compressType, QStringLiteral("xz"), QStringLiteral("xz") },
        { SwitchKind::compressType, QStringLiteral("bz2"), QStringLiteral("bz2") } };
    return all;
}

} // namespace raw_save

namespace {

// Indexed by LimitField, like the fields they caption.
const std::array<QString, raw_save::kLimitFields> kFieldLabels { QStringLiteral("前缀"), QStringLiteral("单文件 MB"),
    QStringLiteral("最大帧数"), QStringLiteral("最大文件数"), QStringLiteral("最大体积 MB"),
    QStringLiteral("磁盘占比 %") };

} // namespace

// One copy of the page's content.
class SaveContent final : public QScrollArea {
public:
    // Works without a recorder too: the folder bar and the tool buttons are there, but no cards.
    SaveContent(RawDaqController* daq, RecorderPanel* recorder, const RawSaveTab::Options& options)
        : recorder_(recorder)
        , options_(options)
    {
        QWidget* inner = scrollingBody(this);
        inner->setObjectName(QStringLiteral("saveList"));
        column_ = new QVBoxLayout(inner);
        column_->setContentsMargins(0, 0, 4, 8);
        column_->setSpacing(10);

        // The slot's help and full-screen buttons sit over the bar's right end.
        auto* barRow = new QWidget(inner);
        auto* barBox = new QHBoxLayout(barRow);
        barBox->setContentsMargins(0, 0, 72, 0);
        bar_ = new SaveDirBar(daq, { options.prefs, options.messenger, {}, {} }, barRow);
        barBox->addWidget(bar_, 1);
        column_->addWidget(barRow);

        notice_ = makeLabel(QString(), { .fontPx = 12 }, inner);
        notice_->setWordWrap(true);
        notice_->setContentsMargins(12, 0, 12, 0);
        column_->addWidget(notice_);

        // The set of cards is fixed here. Later refreshes update these cards only and skip one
        // whose job no longer exists.
        if (recorder_)
            for (const SaveJob& j : recorder_->settings().jobs)
                addCard(j, inner);

        auto* tools = new QWidget(inner);
        auto* toolRow = new QHBoxLayout(tools);
        // In line with the cards' edges.
        toolRow->setContentsMargins(12, 0, 12, 0);
        toolRow->setSpacing(8);
        export_ = save_tool::make(QStringLiteral("导出配置"), tools);
        import_ = save_tool::make(QStringLiteral("导入配置"), tools);
        toolRow->addWidget(export_);
        toolRow->addWidget(import_);
        toolRow->addStretch(1);
        column_->addWidget(tools);
        column_->addStretch(1);

        connect(export_, &QPushButton::clicked, this, [this] { exportSettings(); });
        connect(import_, &QPushButton::clicked, this, [this] { importSettings(); });
        // Both calls come last, as they walk the finished cards and refresh() writes to the notice
        // label without checking it.
        loadFields();
        refresh();
    }

    // Brings notice, titles, switches and status lines up to date with the recorder and leaves the
    // input fields alone.
    void refresh()
    {
        const QxColors& k = QxColors::of(this);
        // Once the recorder is gone there is no notice, so the label is hidden; its old text stays
        // in it unseen.
        const std::optional<QString> notice = recorder_ ? recorder_->notice() : std::nullopt;
        notice_->setVisible(notice.has_value());
        if (notice && notice_->text() != *notice)
            notice_->setText(*notice);
        setTone(notice_, k.alarm);
        eachCard([&](Card& c, const SaveJob* job) {
            if (c.card->titleLabel()->text() != job->label)
                c.card->titleLabel()->setText(job->label);
            for (const auto& [sw, toggle] : c.toggles)
                showSwitch(toggle, sw, *job);
            const auto kind = RecorderPanel::kindOf(c.kind);
            // A kind name that kindOf() doesn't know is shown with a default status.
            const SaveStatus s = kind ? recorder_->status(*kind) : SaveStatus {};
            const QString line = raw_save::statusLine(*job, s);
            if (c.status->text() != line)
                c.status->setText(line);
            // A fault takes the alarm colour even if sealing is behind as well.
            setTone(c.status, s.fault ? k.alarm : s.sealBehind ? k.warnText : k.textSecondary);
        });
    }

    // The tones come from the palette of the place the content is shown in.
    void showEvent(QShowEvent* e) override
    {
        QScrollArea::showEvent(e);
        refresh();
    }
    void changeEvent(QEvent* e) override
    {
        QScrollArea::changeEvent(e);
        // refresh() sets style sheets on child labels only, so it doesn't bring a StyleChange back
        // to this widget and can't loop.
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
            refresh();
    }

    // Public because RawSaveTab hands these parts out; the widget tree owns them.
    SaveDirBar* bar_;
    QLabel* notice_;
    QPushButton* export_;
    QPushButton* import_;
    // Filled in the constructor only, so the pointers from cardOf() stay valid as long as the
    // content lives.
    std::vector<Card> cards_;

    const Card* cardOf(const QString& kind) const
    {
        for (const Card& c : cards_)
            if (c.kind == kind)
                return &c;
        return nullptr;
    }

    void exportSettings()
    {
        if (!recorder_)
            return;
        // Encoded before the file is asked for, so changes made in the meantime don't get into it.
        const QByteArray bytes = recorder_->settings().encode();
        auto done = [this, guard = QPointer<SaveContent>(this)](bool ok) {
            // The content may have been destroyed before the answer comes, so the guard is tested
            // before anything touches this.
            if (guard && ShownGuard(this))
                say(ok ? QStringLiteral("已导出保存配置") : QStringLiteral("未导出"));
        };
        // Without file services the same callback reports the failure at once.
        if (!options_.messenger) {
            done(false);
            return;
        }
        SettingsFileIo(*options_.messenger)
            .exportFile(QStringLiteral("save.json"), bytes, done, QStringLiteral("application/json"));
    }

    // Does nothing without file services or a recorder. An answer without bytes, or one that comes
    // when the page is gone or no longer shown, ends without a message.
    void importSettings()
    {
        if (!options_.messenger || !recorder_)
            return;
        SettingsFileIo(*options_.messenger)
            .importFile(
                [this, guard = QPointer<SaveContent>(this)](std::optional<QByteArray> bytes) {
                    if (!guard || !ShownGuard(this) || !bytes)
                        return;
                    takeImport(*bytes);
                },
                QStringLiteral("json"));
    }

    // Decodes and parses the whole file before storing anything, so a file that can't be read
    // leaves the settings as they were and only brings up a message.
    void takeImport(const QByteArray& bytes)
    {
        try {
            // Stateless makes a character cut off at the end of the file an error; otherwise the
            // decoder would hold its bytes back and wait for more.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // The type must be written out: decode() returns a lazy object and converts only when
            // a QString is made from it. With auto, hasError() would be asked before any decoding.
            const QString text = utf8.decode(bytes);
            if (utf8.hasError())
                throw FormatError(QStringLiteral("文件不是有效的 UTF-8 文本"));
            const SaveSettings next = SaveSettings::parse(text);
            store(next);
            // Needs to follow store(), because the fields are filled from the recorder's settings.
            loadFields();
            refresh();
            say(QStringLiteral("已导入保存配置"));
        } catch (const FormatError& e) {
            // A FormatError carries a text meant for the user; other exceptions get a general one.
            say(e.message());
        } catch (const std::exception&) {
            say(QStringLiteral("保存配置无法解析"));
        }
    }

private:
    // Needs a live recorder, which the callers check first. Use the pointer before the next
    // store(), which replaces the settings.
    const SaveJob* jobOf(const QString& kind) const
    {
        for (const SaveJob& j : recorder_->settings().jobs)
            if (j.name == kind)
                return &j;
        return nullptr;
    }

    // Stays silent when the page isn't shown, for instance if a field is committed as the page
    // goes away.
    void say(const QString& text)
    {
        if (ShownGuard(this))
            MessageBar::show(this, text);
    }

    // Makes the card for one job: switches, hint, fields and status line. The texts and states are
    // left empty here and come from loadFields() and refresh().
    void addCard(const SaveJob& job, QWidget* inner)
    {
        Card c;
        c.kind = job.name;
        auto* body = new QWidget;
        auto* box = new QVBoxLayout(body);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);

        auto* toggles = new QWidget(body);
        auto* wrap = new WrapLayout(toggles);
        for (const raw_save::Switch& sw : raw_save::switches()) {
            auto* t = new SaveToggle(sw.label, toggles);
            wrap->addWidget(t);
            c.toggles.emplace_back(sw, t);
            // Kind and switch are captured by value, as both references end with the loop or the
            // call.
            connect(t, &QAbstractButton::clicked, this, [this, kind = job.name, sw] { press(kind, sw); });
        }
        box->addWidget(toggles);

        auto* hint = makeLabel(raw_save::hintOf(job.name), { .fontPx = 11 }, body);
        hint->setProperty("qxRole", QStringLiteral("hint"));
        hint->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
        hint->setWordWrap(true);
        box->addWidget(hint);

        auto* fields = new QWidget(body);
        auto* fieldWrap = new WrapLayout(fields, 8, 8);
        // One filter serves all six limit fields, so leaving any of them checks and commits the
        // whole card.
        auto* limits = new FocusCommit(this, [this, kind = job.name] { commitLimits(kind); });
        auto addField = [&](const QString& label, int width) {
            auto* cell = new QWidget(fields);
            auto* cellBox = new QVBoxLayout(cell);
            cellBox->setContentsMargins(0, 0, 0, 0);
            cellBox->setSpacing(2);
            auto* caption = makeLabel(label, { .fontPx = 11 }, cell);
            caption->setProperty("qxRole", QStringLiteral("fieldLabel"));
            caption->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
            auto* edit = new QLineEdit(cell);
            edit->setAccessibleName(label);
            edit->setStyleSheet(QStringLiteral("QLineEdit { padding: 4px 8px; font-size: 13px; }"
                                               " QLineEdit:focus { padding: 3px 7px; }"));
            edit->setFixedWidth(width);
            cellBox->addWidget(caption);
            cellBox->addWidget(edit);
            // Taken after caption and edit are in the layout; before that the hint wouldn't count
            // them.
            cell->setFixedSize(cell->sizeHint());
            fieldWrap->addWidget(cell);
            return edit;
        };
        for (int i = 0; i < raw_save::kLimitFields; ++i) {
            // The batch field is shown in front of the file count but is no LimitField, so it
            // stays out of the array and has a commit of its own.
            if (raw_save::LimitField(i) == raw_save::LimitField::fileMaxCount && job.name == kRaw) {
                c.batch = addField(QStringLiteral("攒包秒"), 96);
                c.batch->installEventFilter(new FocusCommit(this, [this] { commitBatch(); }));
            }
            c.fields[std::size_t(i)] = addField(kFieldLabels[std::size_t(i)], i == 0 ? 160 : 110);
            c.fields[std::size_t(i)]->installEventFilter(limits);
        }
        box->addWidget(fields);

        c.status = makeLabel(QString(), { .fontPx = 12 }, body);
        c.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(c.status);

        c.card = new SectionCard(job.label, body, nullptr, false, inner);
        column_->addWidget(c.card);
        // Added last, when all pointers are set. No callback refers to the local c, so it can be
        // moved.
        cards_.push_back(std::move(c));
    }

    // Overwrites whatever is typed in the fields. Setting a text commits nothing, since commits
    // hang on the loss of focus.
    void loadFields()
    {
        eachCard([&](Card& c, const SaveJob* job) {
            const raw_save::LimitTexts texts = raw_save::limitTexts(*job);
            for (int i = 0; i < raw_save::kLimitFields; ++i)
                c.fields[std::size_t(i)]->setText(texts[std::size_t(i)]);
            if (c.batch)
                c.batch->setText(intText(job->batchSeconds));
        });
    }

    // Calls fn with a job that is never null: without a recorder it does nothing, and a card
    // without a matching job is left out.
    template <class F> void eachCard(F fn)
    {
        if (!recorder_)
            return;
        for (Card& c : cards_)
            if (const SaveJob* job = jobOf(c.kind))
                fn(c, job);
    }

    // A 12 px label in a palette colour; the style is only rebuilt when the colour changes.
    static void setTone(QLabel* label, const QColor& color)
    {
        // Before the first call the property is unset and reads as an invalid colour, so the style
        // gets built then.
        if (label->property("qxTone").value<QColor>() == color)
            return;
        label->setProperty("qxTone", color);
        // HexArgb keeps the alpha of a translucent palette colour, which the plain #RRGGBB form
        // would lose.
        label->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; color: %1; }").arg(color.name(QColor::HexArgb)));
    }

    static void showSwitch(SaveToggle* toggle, const raw_save::Switch& sw, const SaveJob& job)
    {
        using K = raw_save::SwitchKind;
        switch (sw.kind) {
        case K::enable: toggle->setState(job.enable, false); break;
        // While the job is off, a stored pause isn't lit but kept, and it shows again once the job
        // is enabled.
        case K::pause: toggle->setState(job.enable && job.pause, !job.enable); break;
        case K::compress: toggle->setState(job.compress, false); break;
        // Lit only while compression is on: with "gz" stored and compression off, no format is
        // lit.
        case K::compressType: toggle->setState(job.compress && job.compressType == sw.compressType, false); break;
        }
    }

    // Turns a press into a change of the current stored job, not of what the button shows.
    void press(const QString& kind, const raw_save::Switch& sw)
    {
        if (!recorder_)
            return;
        const SaveJob* job = jobOf(kind);
        if (!job)
            return;
        using K = raw_save::SwitchKind;
        SaveJob::Changes c;
        switch (sw.kind) {
        case K::enable: c.enable = !job->enable; break;
        // The muted button still sends clicks; this is where they are dropped.
        case K::pause:
            if (!job->enable)
                return;
            c.pause = !job->pause;
            break;
        case K::compress: c.compress = !job->compress; break;
        // Picking a format also switches compression on. Pressing the lit format again doesn't
        // switch it off; that is left to the compress switch.
        case K::compressType:
            c.compress = true;
            c.compressType = sw.compressType;
            break;
        }
        patch(job->copy(c));
    }

    void commitLimits(const QString& kind)
    {
        const Card* c = cardOf(kind);
        const SaveJob* job = recorder_ ? jobOf(kind) : nullptr;
        if (!c || !job)
            return;
        raw_save::LimitTexts texts;
        for (int i = 0; i < raw_save::kLimitFields; ++i)
            texts[std::size_t(i)] = c->fields[std::size_t(i)]->text();
        const raw_save::LimitCheck check = raw_save::checkLimits(*job, texts);
        if (check.refused) {
            // Only the refused field goes back to its stored text. The others keep what was typed
            // and are checked again at the next commit.
            const std::size_t i = std::size_t(*check.refused);
            c->fields[i]->setText(raw_save::limitTexts(*job)[i]);
            say(check.message);
            return;
        }
        // A focus change without an edit ends here, with no apply and no write to the preferences.
        if (*check.job != *job)
            patch(*check.job);
    }

    void commitBatch()
    {
        const Card* c = cardOf(kRaw);
        const SaveJob* job = recorder_ ? jobOf(kRaw) : nullptr;
        if (!c || !c->batch || !job)
            return;
        const std::optional<int> v = raw_save::parseBatch(c->batch->text());
        if (!v) {
            // Refused text is replaced by the stored seconds, then the reason is shown.
            c->batch->setText(intText(job->batchSeconds));
            say(raw_save::kBatchMessage);
            return;
        }
        if (*v == job->batchSeconds)
            return;
        SaveJob::Changes ch;
        ch.batchSeconds = *v;
        patch(job->copy(ch));
    }

    // Callers have already found the job through the recorder, so it isn't checked again.
    void patch(const SaveJob& job) { store(recorder_->settings().replace(job)); }

    // The way all changes take: switches, limits, batch seconds and imports.
    void store(const SaveSettings& next)
    {
        if (!recorder_)
            return;
        // Applied first, so the recorder works with the new settings even if they can't be stored;
        // that failure is only logged.
        recorder_->apply(next);
        if (options_.prefs && !options_.prefs->setString(SaveSettings::kPrefKey, QString::fromUtf8(next.encode())))
            Log::w(kTag, QStringLiteral("save settings not stored"));
    }

    // Turns null when the recorder is destroyed before the page, hence the checks ahead of its
    // use.
    QPointer<RecorderPanel> recorder_;
    RawSaveTab::Options options_;
    QVBoxLayout* column_;
};

RawSaveTab::RawSaveTab(RawDaqController* daq, Options options, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , recorder_(save_tool::recorderOf(daq))
    , options_(options)
    , slot_(new TypedSlot<SaveContent>(
          QStringLiteral("保存"), FullscreenFit::fill,
          [this](bool) { return new SaveContent(daq_, recorder_, options_); }, this))
{
    // By now the slot has been given its factory, which makes a new SaveContent for each copy. All
    // copies work on the same recorder, so none holds settings of its own.
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
    slot_->setHelp(new HelpButton(QStringLiteral("save"), true));
    // Each change signal of the recorder refreshes the content; without a recorder there is
    // nothing to listen to.
    if (recorder_)
        slot_->setListenable(Listenable(recorder_.data(), &RecorderPanel::changed),
            [](SaveContent* content, bool) { content->refresh(); });
}

FullscreenSlot* RawSaveTab::slot() const { return slot_; }
RecorderPanel* RawSaveTab::recorder() const { return recorder_; }
SaveDirBar* RawSaveTab::dirBar() const { return slot_->content()->bar_; }
QLabel* RawSaveTab::noticeLabel() const { return slot_->content()->notice_; }
QPushButton* RawSaveTab::exportButton() const { return slot_->content()->export_; }
QPushButton* RawSaveTab::importButton() const { return slot_->content()->import_; }

// Null when there is no card for the kind; the lookups below do the same.
QWidget* RawSaveTab::card(const QString& kind) const
{
    const Card* c = slot_->content()->cardOf(kind);
    return c ? c->card : nullptr;
}

QLineEdit* RawSaveTab::field(const QString& kind, raw_save::LimitField which) const
{
    const Card* c = slot_->content()->cardOf(kind);
    return c ? c->fields[std::size_t(which)] : nullptr;
}

QLineEdit* RawSaveTab::batchField() const
{
    const Card* c = slot_->content()->cardOf(kRaw);
    return c ? c->batch : nullptr;
}

QAbstractButton* RawSaveTab::toggle(const QString& kind, const QString& label) const
{
    const Card* c = slot_->content()->cardOf(kind);
    if (!c)
        return nullptr;
    // Compares with the labels from raw_save::switches(), so the text must match exactly.
    for (const auto& [sw, toggle] : c->toggles)
        if (sw.label == label)
            return toggle;
    return nullptr;
}

QLabel* RawSaveTab::statusLabel(const QString& kind) const
{
    const Card* c = slot_->content()->cardOf(kind);
    return c ? c->status : nullptr;
}

void RawSaveTab::exportSettings() { slot_->content()->exportSettings(); }
void RawSaveTab::importSettings() { slot_->content()->importSettings(); }

} // namespace qx
