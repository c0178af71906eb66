#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/color_fade.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/role_gate.h"
#include "qx_mobile/widgets/rounded_box.h"
#include "qx_mobile/widgets/section_card.h"
#include "qx_mobile/widgets/status_badge.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

namespace {
// A themed root holding one element.
struct Themed {
    QWidget root;
    explicit Themed(const QxTheme& t) { t.apply(&root); }
    template <class T> T* hold(T* w)
    {
        w->setParent(&root);
        return w;
    }
};
} // namespace

TEST(KpiCard, ToneFrameFillAndValueColour)
{
    const QColor custom(0xFF123456);
    const struct {
        std::optional<QxStatus> status;
        std::optional<QColor> valueColor;
        QColor frame;
        std::optional<QColor> fill;
        QColor value;
    } rows[] = {
        { std::nullopt, std::nullopt, QxColors::light().border, std::nullopt, QxColors::light().text },
        { std::nullopt, custom, QxColors::light().border, std::nullopt, custom },
        { QxStatus::unknown, std::nullopt, QxColors::light().textMuted, QxColors::light().surfaceAlt,
            QxColors::light().textMuted },
        { QxStatus::alarm, std::nullopt, QxColors::light().alarm, QxColors::light().alarmSoft,
            QxColors::light().alarm },
        { QxStatus::ok, custom, QxColors::light().ok, QxColors::light().okSoft, custom },
    };
    for (const auto& r : rows) {
        Themed t(QxTheme::light());
        auto* card = t.hold(new KpiCard(
            { QStringLiteral("温度"), QStringLiteral("36.5"), QStringLiteral("°C"), r.status, r.valueColor }));
        EXPECT_EQ(card->frameColor(), r.frame);
        EXPECT_EQ(card->fillColor(), r.fill);
        EXPECT_EQ(card->valueColor(), r.value);
    }
}

TEST(RoundedBox, SmallRepaintsInsideTheFrameNeedOnlyTheFill)
{
    const QRect box(0, 0, 100, 60);
    const struct {
        QRegion exposed;
        bool inside;
    } rows[] = {
        { QRect(20, 20, 30, 10), true },
        { QRegion(QRect(20, 20, 30, 10)) + QRect(60, 40, 10, 10), true },
        { QRect(1, 20, 10, 10), true }, // beside the straight frame
        { QRect(0, 20, 10, 10), false }, // on the frame
        { QRect(20, 50, 30, 10), false }, // down to the bottom edge
        { QRect(5, 5, 10, 10), false }, // in a corner's curve
        { QRect(88, 48, 4, 4), false },
        { QRect(13, 1, 10, 10), true }, // just past the corner square
        { QRegion(QRect(20, 20, 5, 5)) + QRect(95, 2, 3, 3), false },
        { QRegion(), false },
    };
    for (const auto& r : rows)
        EXPECT_EQ(insideRoundedFill(box, 12, r.exposed), r.inside) << r.exposed.boundingRect().x();
}

TEST(KpiCard, APartialRepaintLooksLikeAWholeOne)
{
    for (const auto status : { std::optional<QxStatus>(), std::optional<QxStatus>(QxStatus::ok) }) {
        Themed t(QxTheme::light());
        t.root.resize(300, 120);
        auto* card = t.hold(new KpiCard({ QStringLiteral("包"), QStringLiteral("123"), std::nullopt, status }));
        auto* section = t.hold(new SectionCard(QStringLiteral("链路"), nullptr, nullptr, true));
        section->setGeometry(0, 0, 300, 120);
        card->setParent(section);
        card->setGeometry(20, 40, 160, 50);
        t.root.show();
        // The region is drawn with its corner at the image's origin.
        const auto shot = [&](const QRegion& region) {
            QImage img(t.root.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::magenta);
            t.root.render(&img, QPoint(), region);
            return img;
        };
        const QImage whole = shot(QRegion(t.root.rect()));
        // The value's line inside the card, and a strip across the card's frame.
        for (const QRect& r : { QRect(40, 70, 80, 14), QRect(10, 60, 200, 8) }) {
            const QImage part = shot(r);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ASSERT_EQ(part.pixel(x - r.left(), y - r.top()), whole.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(Elements, ColoursFollowAThemeSwitchWithoutRebuilding)
{
    Themed t(QxTheme::light());
    auto* card = t.hold(new KpiCard({ QStringLiteral("丢包"), QStringLiteral("12"), {}, QxStatus::warn }));
    auto* value = t.hold(new KpiValue(QStringLiteral("1550.123"), 20));
    auto* section = t.hold(new SectionCard(QStringLiteral("保存")));
    EXPECT_EQ(card->frameColor(), QxColors::light().warn);
    EXPECT_EQ(value->effectiveColor(), QxColors::light().text);
    EXPECT_EQ(section->fillColor(), QxColors::light().surface);

    QxTheme::forStyle(QStringLiteral("night")).apply(&t.root);
    EXPECT_EQ(card->frameColor(), QxColors::night().warn);
    EXPECT_EQ(card->fillColor(), QxColors::night().warnSoft);
    EXPECT_EQ(value->effectiveColor(), QxColors::night().text);
    EXPECT_EQ(section->fillColor(), QColor(0xFF0A0A0A));
    EXPECT_EQ(section->borderColor(), QxColors::night().border);
    // A value given its own colour keeps it in every palette.
    auto* fixed = t.hold(new KpiValue(QStringLiteral("x"), 12, QColor(Qt::red)));
    EXPECT_EQ(fixed->effectiveColor(), QColor(Qt::red));
}

TEST(StatusBadge, LabelsAndSize)
{
    const std::pair<QxStatus, const char*> rows[] = { { QxStatus::ok, "正常" }, { QxStatus::warn, "注意" },
        { QxStatus::alarm, "告警" }, { QxStatus::unknown, "未知" } };
    StatusBadge badge(QxStatus::ok);
    for (const auto& [s, label] : rows) {
        badge.setStatus(s);
        EXPECT_EQ(badge.text(), QString::fromUtf8(label));
        EXPECT_GT(badge.sizeHint().width(), 24); // 12 each side plus the label
    }
}

TEST(SectionCard, TitleTrailingChildAndDensity)
{
    auto* trailing = new QLabel(QStringLiteral("t"));
    auto* child = new QLabel(QStringLiteral("c"));
    SectionCard card(QStringLiteral("模式"), child, trailing);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("模式"));
    EXPECT_EQ(card.child(), child);
    EXPECT_EQ(trailing->parentWidget(), &card);
    EXPECT_EQ(card.outerMargins(), QMargins(12, 8, 12, 4));
    EXPECT_FALSE(card.titleLabel()->property("qxDense").toBool());
    SectionCard dense(QStringLiteral("保存"), nullptr, nullptr, true);
    EXPECT_EQ(dense.outerMargins(), QMargins(12, 6, 12, 4));
    EXPECT_TRUE(dense.titleLabel()->property("qxDense").toBool());
    EXPECT_EQ(dense.child(), nullptr);
}

TEST(RoleGate, ShowsTheChildOnlyToAdministratorsAndSuperusers)
{
    // Without any login the role is guest.
    QWidget page;
    auto* gate = new RoleGate(Role::administrator, new QLabel(QStringLiteral("参数")), &page);
    EXPECT_EQ(gate->currentRole(), Role::guest);
    EXPECT_FALSE(gate->showsChild());
    const auto body = gate->notice()->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* l : body)
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("需要 管理员 权限")));
    EXPECT_TRUE(texts.contains(QStringLiteral("当前角色：访客。请在设备页重新以管理员账号登录。")));

    // A scope above the gate answers for the current login and tells of changes.
    Role current = Role::superuser;
    QWidget session;
    RoleScope* scope = RoleScope::provide(&session, [&] { return current; });
    auto* inner = new QWidget(&session);
    auto* gated = new RoleGate(Role::administrator, new QLabel(QStringLiteral("参数")), inner);
    EXPECT_EQ(RoleScope::of(gated), scope);
    EXPECT_TRUE(gated->showsChild());
    const struct {
        Role role;
        bool shown;
        const char* label;
    } rows[] = { { Role::guest, false, "访客" }, { Role::user, false, "用户" }, { Role::administrator, true, "管理员" },
        { Role::superuser, true, "超级管理员" } };
    for (const auto& r : rows) {
        current = r.role;
        scope->notifyChanged();
        EXPECT_EQ(gated->showsChild(), r.shown) << r.label;
        if (!r.shown) {
            bool named = false;
            for (QLabel* l : gated->notice()->findChildren<QLabel*>())
                named = named
                    || l->text()
                        == QStringLiteral("当前角色：%1。请在设备页重新以管理员账号登录。")
                               .arg(QString::fromUtf8(r.label));
            EXPECT_TRUE(named) << r.label;
        }
    }
    // A gate moved under the scope later finds it when shown.
    current = Role::administrator;
    gate->setParent(inner);
    EXPECT_TRUE(gate->showsChild());
}

TEST(HelpButton, OpensAPageForTheSectionAndBack)
{
    auto* home = new QWidget;
    PageStack stack(home);
    auto* compact = new HelpButton(QStringLiteral("alert"), true, home);
    auto* full = new HelpButton(QStringLiteral("data"), false, home);
    EXPECT_EQ(compact->size(), QSize(28, 28));
    EXPECT_EQ(compact->toolTip(), QStringLiteral("帮助"));
    EXPECT_GT(full->width(), 28);

    compact->click();
    ASSERT_EQ(stack.depth(), 2);
    QWidget* page = stack.top();
    auto* bar = page->findChild<TopBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("帮助"));
    bool titled = false;
    for (QLabel* l : page->findChildren<QLabel*>())
        titled = titled || l->text() == QStringLiteral("报警");
    EXPECT_TRUE(titled);
    EXPECT_EQ(bar->leading()->toolTip(), QStringLiteral("返回"));
    bar->leading()->click();
    EXPECT_EQ(stack.depth(), 1);

    EXPECT_EQ(HelpButton::sectionTitle(QStringLiteral("overview")), QStringLiteral("QX2"));
    EXPECT_EQ(HelpButton::sectionTitle(QStringLiteral("session")), QStringLiteral("登录后"));
    EXPECT_EQ(HelpButton::sectionTitle(QStringLiteral("nosuch")), QStringLiteral("nosuch"));

    // The manual plugs in its own opener.
    QStringList asked;
    HelpButton::setOpener([&](QWidget* from, const QString& section) {
        EXPECT_EQ(from, full);
        asked << section;
    });
    full->click();
    HelpButton::setOpener({});
    EXPECT_EQ(asked, QStringList { "data" });
    EXPECT_EQ(stack.depth(), 1);
}

TEST(Placeholders, TextsAndRetry)
{
    int retried = 0;
    ErrorView error(QStringLiteral("设备不可达"), [&] { ++retried; });
    EXPECT_EQ(error.messageLabel()->text(), QStringLiteral("设备不可达"));
    EXPECT_EQ(error.retryButton()->text(), QStringLiteral("重试"));
    error.retryButton()->click();
    EXPECT_EQ(retried, 1);
    ErrorView noRetry(QStringLiteral("x"), {});
    noRetry.retryButton()->click(); // nothing to run, nothing breaks

    EXPECT_EQ(LoadingView(QStringLiteral("正在连接")).label()->text(), QStringLiteral("正在连接"));
    EXPECT_EQ(
        EmptyView(QStringLiteral("暂无数据")).label()->property("qxRole").toString(), QStringLiteral("emptyText"));
    EXPECT_EQ(FieldLabel(QStringLiteral("端口")).property("qxRole").toString(), QStringLiteral("fieldLabel"));
}

TEST(ColorFade, MovesToANewTargetOverItsTimeWithoutJumps)
{
    const QColor black(0, 0, 0), white(255, 255, 255), red(255, 0, 0);
    ColorFade f;
    f.aim(black, 1000); // the first colour is shown at once
    EXPECT_EQ(f.at(1000), black);
    EXPECT_FALSE(f.moving(1000));
    f.aim(black, 1100); // the same target starts nothing
    EXPECT_FALSE(f.moving(1100));

    f.aim(white, 2000);
    struct Case {
        qint64 at;
        int grey;
    } const cases[] = { { 2000, 0 }, { 2050, 64 }, { 2100, 128 }, { 2199, 254 }, { 2200, 255 }, { 9000, 255 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_NEAR(f.at(c.at).red(), c.grey, 1);
        EXPECT_EQ(f.moving(c.at), c.at < 2200);
    }

    // Turned half-way: the new fade starts from the grey shown, not from white or black.
    f.aim(black, 3000);
    f.aim(white, 3100);
    const QColor mid = f.at(3100);
    f.aim(red, 3100);
    EXPECT_EQ(f.at(3100), mid);
    EXPECT_EQ(f.at(3300), red);
}

// A box drawn from its corners and edge slices must look exactly like the whole box rendered at once,
// whatever its size, rounding and colours.
TEST(BoxCache, DrawnPiecewiseLooksLikeTheWholeBox)
{
    const QColor bg(240, 242, 246), border(200, 204, 212);
    const QColor fills[] = { QColor(255, 255, 255), QColor(255, 236, 200), QColor(60, 20, 20) };
    const QSize sizes[] = { { 1236, 26 }, { 300, 180 }, { 40, 15 }, { 15, 40 }, { 9, 9 }, { 3, 60 } };
    const qreal radii[] = { 0, 4, 6, 12.5 };
    BoxCache drawn, whole;
    for (const QSize size : sizes)
        for (const qreal r : radii)
            for (const QColor& fill : fills) {
                SCOPED_TRACE(QStringLiteral("%1x%2 r=%3 %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(r)
                                 .arg(fill.name())
                                 .toStdString());
                QImage canvas(size + QSize(10, 10), QImage::Format_RGB32);
                canvas.fill(Qt::black);
                {
                    QPainter p(&canvas);
                    drawn.draw(p, QPoint(5, 5), size, r, bg, fill, border);
                }
                QImage expected(canvas.size(), QImage::Format_RGB32);
                expected.fill(Qt::black);
                {
                    QPainter p(&expected);
                    p.drawImage(QPoint(5, 5), whole.get(size, r, bg, fill, border));
                }
                EXPECT_EQ(canvas, expected);
            }
}
