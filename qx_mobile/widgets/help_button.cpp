/*
 * Opens help for a section, either through one opener shared by the whole program or, when none is
 * set, as a plain page pushed on the nearest page stack. A click passes the button itself as the
 * place to search from. The fallback page shows just the section's title, looked up from its key.
 */
#include "qx_mobile/widgets/help_button.h"

#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qx {

namespace {

HelpButton::Opener& opener()
{
    // Built at the first call, so setOpener works however early it runs, even from another
    // static's constructor.
    static HelpButton::Opener fn;
    return fn;
}

void openPlainPage(QWidget* from, const QString& section)
{
    PageStack* stack = PageStack::of(from);
    // With no stack among the widget and its parents there is nowhere to push, and the press does
    // nothing.
    if (!stack)
        return;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 32);
    auto* title = new QLabel(HelpButton::sectionTitle(section), body);
    title->setProperty("qxRole", QStringLiteral("helpTitle"));
    column->addWidget(title);
    column->addStretch(1);
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    stack->push(makeBarPage(QStringLiteral("帮助"), back, body));
}

} // namespace

HelpButton::HelpButton(const QString& section, bool compact, QWidget* parent)
    : IconButton(
        QxIcon::help, compact ? 28 : 40, compact ? 20 : 22, [](const QxColors& k) { return k.textSecondary; },
        QStringLiteral("帮助"), parent)
    , section_(section)
    , compact_(compact)
{
    // section_ is read at the click, not captured here, so a later setSection takes effect.
    connect(this, &QAbstractButton::clicked, this, [this] { open(this, section_); });
}

void HelpButton::open(QWidget* from, const QString& section)
{
    // An empty std::function tests false, which is how setOpener with an empty value brings back
    // the plain page.
    if (opener())
        opener()(from, section);
    else
        openPlainPage(from, section);
}

void HelpButton::setOpener(Opener fn) { opener() = std::move(fn); }

QString HelpButton::sectionTitle(const QString& section)
{
    static const std::pair<const char*, const char*> titles[] = {
        { "overview", "QX2" },
        { "view", "模式" },
        { "connect", "局域网扫描" },
        { "buttons", "标题栏" },
        { "wavelength", "波长" },
        { "physical", "物理量" },
        { "spectrum", "光谱" },
        { "raw", "原数" },
        { "stats", "统计" },
        { "terminal", "终端" },
        { "sensor", "传感器" },
        { "alert", "报警" },
        { "save", "保存" },
        { "data", "数据" },
        { "settings", "设置" },
        { "commands", "命令" },
        { "session", "登录后" },
    };
    // Keys match exactly, case included: "raw" gives 原数, while "Raw" comes back unchanged.
    for (const auto& [key, title] : titles)
        if (section == QLatin1String(key))
            return QString::fromUtf8(title);
    return section;
}

} // namespace qx
