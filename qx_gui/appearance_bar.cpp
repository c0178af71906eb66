/*
 * Builds a wrapping row of controls for theme mode, visual style, two refresh intervals and
 * keeping the screen on. User actions only write to SettingsStore; its changed signal then calls
 * refresh, which marks the controls from the stored values, so a change made elsewhere shows here
 * too. The handlers and refresh test settings_ first and do nothing when it is null. FlowLayout
 * positions the controls and WholeListCombo corrects the height of the style popup.
 */
#include "qx_gui/appearance_bar.h"

#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace qx {

namespace desk_shell {

// Maps a stored interval to one that has a button. With 200, 500 and 1000 offered, 200 stays 200
// and 700 becomes 500, the second entry. A list of fewer than two has no such entry, so the value
// comes back unchanged.
int knownMs(int ms, const QList<int>& offered)
{
    if (offered.contains(ms) || offered.size() < 2)
        return ms;
    return offered[1];
}

} // namespace desk_shell

namespace {

// Places its items left to right and wraps onto further lines when the row is narrow.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(12, 10, 12, 10);
    }
    // takeAt returns null once the list is empty, which ends the loop. Only the layout items are
    // deleted here; the widgets belong to their parent.
    ~FlowLayout() override
    {
        while (QLayoutItem* i = takeAt(0))
            delete i;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // An index out of range must give null, because Qt walks a layout by asking for items until it
    // gets none.
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placement that setGeometry applies, so the reported height matches the
    // lines actually laid out.
    int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
    void setGeometry(const QRect& r) override
    {
        QLayout::setGeometry(r);
        place(r, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Room for the largest single item plus margins, so the row may shrink until each item has its
    // own line; the height for a given width comes from heightForWidth.
    QSize minimumSize() const override
    {
        QSize s;
        for (const QLayoutItem* i : items_)
            s = s.expandedTo(i->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Returns the height used, margins included, and moves the items only when apply is set. With
    // a width of 224 and three 90 by 30 items, the inner area runs from 12 to 212: the items start
    // at 12 and 110, the third would end at 298 and wraps to y = 48, and the result is 48 + 30 +
    // 10 = 88.
    int place(const QRect& r, bool apply) const
    {
        const QMargins m = contentsMargins();
        const QRect area = r.marginsRemoved(m);
        int x = area.x(), y = area.y(), line = 0;
        constexpr int gap = 8, groupGap = 20;
        for (QLayoutItem* i : items_) {
            const QSize s = i->sizeHint();
            // The wider gap only separates groups within a line; an item that starts a line gets
            // no gap before it.
            const int space = i->widget() && i->widget()->property("qxGroupStart").toBool() ? groupGap : gap;
            int next = x == area.x() ? x : x + space;
            // The first item of a line is never wrapped, so one wider than the area stays there
            // instead of leaving an empty line. The + 1 is there because QRect::right() is the
            // last pixel inside.
            if (next + s.width() > area.right() + 1 && x != area.x()) {
                y += line + gap;
                next = area.x();
                line = 0;
            }
            if (apply)
                i->setGeometry(QRect(QPoint(next, y), s));
            x = next + s.width();
            line = std::max(line, s.height());
        }
        return y + line - r.y() + m.bottom();
    }
    QList<QLayoutItem*> items_;
};

// Qt sizes a style-sheeted popup for the padding of the closed box and can cut the last choice:
// after it opens, the popup grows until every choice shows.
class WholeListCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        // The base class has to open the popup first, as the row positions measured below depend
        // on the list being laid out.
        QComboBox::showPopup();
        QAbstractItemView* list = view();
        if (!list || count() == 0)
            return;
        const QRect last = list->visualRect(model()->index(count() - 1, modelColumn()));
        const QRect first = list->visualRect(model()->index(0, modelColumn()));
        // Three rows of 30 pixels span 0 to 89 and need 90; with a viewport of 78, 12 are missing.
        const int missing = (last.bottom() - first.top() + 1) - list->viewport()->height();
        // A list with more choices than maxVisibleItems is meant to scroll and keeps its size.
        if (missing > 0 && count() <= maxVisibleItems()) {
            list->setMinimumHeight(list->height() + missing);
            QWidget* popup = list->window();
            popup->resize(popup->width(), popup->height() + missing);
            // Undoes any scrolling that happened while the list was too short.
            list->scrollToTop();
        }
    }
};

} // namespace

AppearanceBar::AppearanceBar(SettingsStore* settings, Messenger* messenger, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , messenger_(messenger)
    , style_(new WholeListCombo(this))
    , keep_(viewChoice(QStringLiteral("保持显示"), this))
{
    setObjectName(QStringLiteral("appearanceBar"));
    auto* flow = new FlowLayout(this);
    const QString modeLabels[] = { QStringLiteral("浅色"), QStringLiteral("深色"), QStringLiteral("跟随系统") };
    const ThemeMode modeValues[] = { ThemeMode::light, ThemeMode::dark, ThemeMode::system };
    for (int i = 0; i < 3; ++i) {
        modes_[i] = viewChoice(modeLabels[i], this);
        flow->addWidget(modes_[i]);
        // The mode is captured by value, since the handler runs long after the loop has ended.
        connect(modes_[i], &QPushButton::clicked, this, [this, m = modeValues[i]] {
            if (settings_)
                settings_->setThemeMode(m);
        });
    }
    style_->addItem(QStringLiteral("基本"), QStringLiteral("basic"));
    style_->addItem(QStringLiteral("工业蓝"), QStringLiteral("industrial"));
    style_->addItem(QStringLiteral("夜晚"), QStringLiteral("night"));
    style_->setProperty("qxGroupStart", true);
    // A sheet of its own would size the popup wrongly (it cut the third choice): the theme's dense rule.
    style_->setProperty("qxDense", true);
    flow->addWidget(style_);
    // activated is emitted for a user's choice only, so the setCurrentIndex call in refresh does
    // not write back to the store.
    connect(style_, &QComboBox::activated, this, [this](int i) {
        const QString v = style_->itemData(i).toString();
        if (settings_ && !v.isEmpty())
            settings_->setVisualStyle(v);
    });
    // Adds a caption and four buttons; values and labels are paired by index, so both need four
    // entries in the same order. The setter is captured by value because the clicks come after
    // this lambda has returned.
    const auto intervals = [&](const QString& title, QPushButton** buttons, const QList<int>& values,
                               const QStringList& labels, void (SettingsStore::*set)(int)) {
        auto* caption = makeLabel(title, { .role = "fieldLabel", .align = Qt::AlignLeft | Qt::AlignVCenter }, this);
        caption->setProperty("qxGroupStart", true);
        caption->setFixedHeight(30);
        flow->addWidget(caption);
        for (int i = 0; i < 4; ++i) {
            buttons[i] = viewChoice(labels[i], this);
            flow->addWidget(buttons[i]);
            connect(buttons[i], &QPushButton::clicked, this, [this, set, ms = values[i]] {
                if (settings_)
                    (settings_.data()->*set)(ms);
            });
        }
    };
    intervals(QStringLiteral("光谱"), spectrum_, kSpectrumMs,
        { QStringLiteral("200"), QStringLiteral("500"), QStringLiteral("1s"), QStringLiteral("3s") },
        &SettingsStore::setSpectrumRefreshMs);
    intervals(QStringLiteral("波长"), wl_, kWlMs,
        { QStringLiteral("200"), QStringLiteral("500"), QStringLiteral("1s"), QStringLiteral("5s") },
        &SettingsStore::setWlPollMs);
    keep_->setProperty("qxGroupStart", true);
    flow->addWidget(keep_);
    connect(keep_, &QPushButton::clicked, this, [this] {
        if (!settings_)
            return;
        // The new state is the opposite of the stored one, not of the button's look, and is
        // applied to the screen at once.
        const bool on = !settings_->keepAwake();
        settings_->setKeepAwake(on);
        PlatformHelpers(messenger_).setKeepScreenOn(on);
    });
    if (settings_)
        connect(settings_, &SettingsStore::changed, this, &AppearanceBar::refresh);
    // No change has been signalled yet, so the first marks are set by hand.
    refresh();
}

void AppearanceBar::refresh()
{
    if (!settings_)
        return;
    const ThemeMode mode = settings_->themeMode();
    const ThemeMode modeValues[] = { ThemeMode::light, ThemeMode::dark, ThemeMode::system };
    for (int i = 0; i < 3; ++i)
        markSelected(modes_[i], modeValues[i] == mode);
    // A style missing from the list gives -1 and leaves the current choice alone.
    const int styleIndex = style_->findData(settings_->visualStyle());
    if (styleIndex >= 0 && style_->currentIndex() != styleIndex)
        style_->setCurrentIndex(styleIndex);
    // An interval without a button marks the second one, while the stored value stays as it is.
    const int os = desk_shell::knownMs(settings_->spectrumRefreshMs(), kSpectrumMs);
    const int wl = desk_shell::knownMs(settings_->wlPollMs(), kWlMs);
    for (int i = 0; i < 4; ++i) {
        markSelected(spectrum_[i], kSpectrumMs[i] == os);
        markSelected(wl_[i], kWlMs[i] == wl);
    }
    markSelected(keep_, settings_->keepAwake());
}

} // namespace qx
