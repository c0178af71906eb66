/*
 * Builds the settings form as cards of rows and keeps the controls in step with the settings
 * store. The full-screen slot gets its content from buildCopy, so more than one copy of the form
 * can exist, and copies_ tracks them through weak pointers. A click writes to the store; the
 * store's changed signal leads to refresh, which finds the controls in each copy by object name or
 * by the qxRow and qxValue properties. Handlers touch no other control themselves, so a new row
 * needs a key that both its builder and refresh know.
 */
#include "qx_mobile/pages/web/settings_page.h"

#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/top_bar.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace qx::web {

namespace {

// The value is what a click stores and what refresh compares; the label is only shown. In the
// spectrum row { 1000, "1s" } stores 1000, and the subtitle then reads "1000 ms".
struct Choice {
    int value;
    const char* label;
};
constexpr Choice kSpectrum[] = { { 200, "200" }, { 500, "500" }, { 1000, "1s" }, { 3000, "3s" } };
constexpr Choice kWlPoll[] = { { 200, "200" }, { 500, "500" }, { 1000, "1s" }, { 5000, "5s" } };
// Themes pass through int so that this row can share segmented() with the intervals; lookGroup
// casts the number back to ThemeMode.
constexpr Choice kTheme[]
    = { { int(ThemeMode::light), "浅色" }, { int(ThemeMode::dark), "深色" }, { int(ThemeMode::system), "跟随" } };

constexpr LabelLook kPlain { .plainText = true };
constexpr LabelLook kHint { .role = "hint", .plainText = true };

// A caption in the muted colour above a card of rows.
QWidget* group(const QString& caption, QWidget* card, QWidget* parent)
{
    // Callers create the card under the list; adding it to this column moves it into the box,
    // which then owns both caption and card.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(6);
    auto* c = makeLabel(caption, kPlain, box);
    c->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; }"));
    c->setProperty("qxRole", QStringLiteral("hint"));
    column->addWidget(c);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setProperty("qxRole", QStringLiteral("card"));
    column->addWidget(card);
    return box;
}

// A titled row; the control sits at its right end.
QWidget* row(const QString& title, QLabel* subtitle, QWidget* control, QWidget* parent)
{
    // Subtitle and control may each be null. Callers make them without a parent, and the row takes
    // ownership here.
    auto* r = new QWidget(parent);
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(14, 10, 14, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(title, kPlain, r));
    if (subtitle) {
        subtitle->setParent(r);
        texts->addWidget(subtitle);
    }
    // The stretch of 1 gives the texts all spare width, which pushes the control to the right
    // edge.
    h->addLayout(texts, 1);
    if (control) {
        control->setParent(r);
        h->addWidget(control);
    }
    return r;
}

// A row of segment buttons, one per choice; a click writes its value through apply.
QWidget* segmented(QObject* context, const QPointer<SettingsStore>& store, const QString& rowKey, const Choice* choices,
    int n, std::function<void(SettingsStore&, int)> apply)
{
    // The box has no parent until row() adopts it. The count n must not exceed the length of the
    // choices array: 3 for the theme, 4 for either interval.
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (int i = 0; i < n; ++i) {
        QPushButton* b = viewChoice(QString::fromUtf8(choices[i].label), box);
        // These two properties are how refresh and segments() recognise the button later, so the
        // key must match the strings tested there.
        b->setProperty("qxRow", rowKey);
        b->setProperty("qxValue", choices[i].value);
        // The handler holds a weak pointer to the store and its own copy of the value, so a click
        // after the store is gone does nothing.
        QObject::connect(b, &QPushButton::clicked, context, [store, apply, v = choices[i].value] {
            if (store)
                apply(*store, v);
        });
        h->addWidget(b);
    }
    return box;
}

// The card that holds a group's rows, without margins of its own.
QVBoxLayout* cardColumn(QWidget* card)
{
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

// A row of interval choices; its subtitle, found by the row's key, shows the interval in force.
QWidget* intervalRow(const QString& title, const QString& rowKey, QWidget* choices, QWidget* card)
{
    // The text stays empty until refresh fills it. Key "wlPoll" gives the name "subtitle:wlPoll",
    // which refresh and subtitle() look up literally.
    auto* sub = makeLabel(QString(), kHint, nullptr);
    sub->setObjectName(QStringLiteral("subtitle:") + rowKey);
    return row(title, sub, choices, card);
}

QWidget* aboutGroup(QWidget* list)
{
    auto* about = new QWidget(list);
    cardColumn(about)->addWidget(row(QStringLiteral("QX2"),
        makeLabel(QStringLiteral("1.0.0.18 · 对接 qx_web :8080"), kHint, nullptr), nullptr, about));
    return group(QStringLiteral("关于"), about, list);
}

} // namespace

SettingsPage::SettingsPage(SettingsStore* store, Messenger* messenger, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , messenger_(messenger)
{
    setObjectName(QStringLiteral("webSettingsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    column->addWidget(new TopBar(QStringLiteral("设置"), back, this));
    connect(back, &IconButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop(this);
    });

    auto* slot = new FullscreenSlot(
        QStringLiteral("设置"), FullscreenFit::flex, [this](bool) { return buildCopy(); }, this);
    // Ties refresh to the store's changed signal. Without a store the form is still built, but its
    // controls keep their initial look.
    if (store_)
        slot->setListenable(Listenable(store_.data(), &SettingsStore::changed), [this](QWidget*, bool) { refresh(); });
    column->addWidget(slot, 1);
    content_ = slot->content();
    // Points at the inline copy's check box only; a full-screen copy has its own one with the same
    // name, which refresh reaches through copies_.
    keepAwake_ = content_ ? content_->findChild<QCheckBox*>(QStringLiteral("keepAwake")) : nullptr;
    refresh();
}

QWidget* SettingsPage::buildCopy()
{
    auto* copy = new QWidget;
    QWidget* list = scrollingBody(copy);
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 8, 0, 24);
    v->setSpacing(16);
    v->addWidget(lookGroup(list));
    v->addWidget(dataGroup(list));
    v->addWidget(fieldGroup(list));
    v->addWidget(aboutGroup(list));
    v->addStretch(1);
    // A closed full-screen copy leaves a null entry behind, since its QPointer clears when the
    // widget is destroyed. Such entries are dropped here before the new copy is added.
    copies_.removeAll(nullptr);
    copies_.append(copy);
    // The new controls carry no state yet. The refresh is queued, so it runs from the event loop
    // after the caller has received this copy, and Qt drops it if the page is destroyed first.
    QMetaObject::invokeMethod(this, &SettingsPage::refresh, Qt::QueuedConnection);
    return copy;
}

QWidget* SettingsPage::lookGroup(QWidget* list)
{
    auto* look = new QWidget(list);
    cardColumn(look)->addWidget(row(QStringLiteral("主题"), nullptr,
        segmented(this, store_, QStringLiteral("theme"), kTheme, 3,
            [](SettingsStore& s, int v) {
                // Choosing the theme already in force writes nothing to the store.
                if (s.themeMode() != ThemeMode(v))
                    s.setThemeMode(ThemeMode(v));
            }),
        look));
    return group(QStringLiteral("外观"), look, list);
}

QWidget* SettingsPage::dataGroup(QWidget* list)
{
    auto* data = new QWidget(list);
    QVBoxLayout* dataColumn = cardColumn(data);
    dataColumn->addWidget(intervalRow(QStringLiteral("光谱刷新间隔"), QStringLiteral("spectrum"),
        segmented(this, store_, QStringLiteral("spectrum"), kSpectrum, 4,
            [](SettingsStore& s, int v) {
                if (s.spectrumRefreshMs() != v)
                    s.setSpectrumRefreshMs(v);
            }),
        data));
    dataColumn->addWidget(intervalRow(QStringLiteral("波长轮询间隔"), QStringLiteral("wlPoll"),
        segmented(this, store_, QStringLiteral("wlPoll"), kWlPoll, 4,
            [](SettingsStore& s, int v) {
                if (s.wlPollMs() != v)
                    s.setWlPollMs(v);
            }),
        data));
    return group(QStringLiteral("数据"), data, list);
}

QWidget* SettingsPage::fieldGroup(QWidget* list)
{
    auto* field = new QWidget(list);
    auto* awake = new QCheckBox;
    awake->setObjectName(QStringLiteral("keepAwake"));
    // Listens to clicked, not toggled: clicked comes from the user only, so setChecked in refresh
    // does not write back to the store or call the platform again.
    connect(awake, &QCheckBox::clicked, this, [this](bool on) {
        if (!store_)
            return;
        // The choice is stored and also applied to the screen at once; without a store neither
        // happens.
        store_->setKeepAwake(on);
        PlatformHelpers(messenger_).setKeepScreenOn(on);
    });
    cardColumn(field)->addWidget(row(QStringLiteral("保持屏幕常亮"),
        makeLabel(QStringLiteral("现场观测时防止自动锁屏"), kHint, nullptr), awake, field));
    return group(QStringLiteral("现场"), field, list);
}

// Searches the inline content only. An unknown key, or no content, gives an empty list; otherwise
// the buttons are picked by their qxRow property.
QList<QPushButton*> SettingsPage::segments(const QString& rowKey) const
{
    QList<QPushButton*> out;
    if (!content_)
        return out;
    for (QPushButton* b : content_->findChildren<QPushButton*>())
        if (b->property("qxRow").toString() == rowKey)
            out.append(b);
    return out;
}

QLabel* SettingsPage::subtitle(const QString& rowKey) const
{
    return content_ ? content_->findChild<QLabel*>(QStringLiteral("subtitle:") + rowKey) : nullptr;
}

void SettingsPage::refresh()
{
    if (!store_)
        return;
    // Values are read once so that every copy shows the same state. With a spectrum interval of
    // 500 the "500" segment is marked and the subtitle reads "500 ms"; a stored 700 matches no
    // segment, yet the subtitle still shows "700 ms".
    const int theme = int(store_->themeMode());
    const int spectrum = store_->spectrumRefreshMs();
    const int wl = store_->wlPollMs();
    for (QWidget* copy : copies_) {
        if (!copy)
            continue;
        for (QPushButton* b : copy->findChildren<QPushButton*>()) {
            // Buttons without a qxRow property give an empty key here and are left alone.
            const QString r = b->property("qxRow").toString();
            const int v = b->property("qxValue").toInt();
            if (r == u"theme")
                markSelected(b, v == theme);
            else if (r == u"spectrum")
                markSelected(b, v == spectrum);
            else if (r == u"wlPoll")
                markSelected(b, v == wl);
        }
        if (auto* l = copy->findChild<QLabel*>(QStringLiteral("subtitle:spectrum")))
            l->setText(QString::number(spectrum) + QStringLiteral(" ms"));
        if (auto* l = copy->findChild<QLabel*>(QStringLiteral("subtitle:wlPoll")))
            l->setText(QString::number(wl) + QStringLiteral(" ms"));
        if (auto* c = copy->findChild<QCheckBox*>(QStringLiteral("keepAwake")))
            c->setChecked(store_->keepAwake());
    }
}

} // namespace qx::web
