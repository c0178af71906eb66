#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/spin.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// A window holding a library; the flow runs over it and the test answers its dialogs.
class PackImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        library.load();
        window.resize(800, 600);
        window.show();
    }
    // A pack of new configurations with the given names, made by a library of their own.
    QByteArray packOf(const QStringList& names)
    {
        MemoryPrefStore other;
        RawConfigLibrary source(other);
        source.load();
        std::vector<RawConfig> picked;
        for (const QString& n : names) {
            if (n != source.active().name()) {
                EXPECT_FALSE(source.add(n).has_value());
            }
            for (const RawConfig& c : source.configs())
                if (c.name() == n)
                    picked.push_back(c);
        }
        return buildConfigPack(picked, source.activeId());
    }
    void start(const QByteArray& bytes, const QString& filename = {})
    {
        ended = false;
        raw_config_page::showPackImport(&window, library, bytes, filename, [this] { ended = true; });
    }
    // The open dialog's title after it appeared.
    QString dialogTitle()
    {
        QDialog* d = nullptr;
        if (!QTest::qWaitFor([&] { return (d = raw_config_page::openDialog(&window)) != nullptr; }, 2000))
            return {};
        return d ? d->windowTitle() : QString();
    }
    QString dialogMessage()
    {
        QDialog* d = raw_config_page::openDialog(&window);
        auto* l = d ? d->findChild<QLabel*>(QStringLiteral("dialogMessage")) : nullptr;
        return l ? l->text() : QString();
    }
    void press(const QString& label)
    {
        QDialog* d = raw_config_page::openDialog(&window);
        ASSERT_NE(d, nullptr) << qPrintable(label);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == label) {
                b->click();
                spin(10);
                return;
            }
        FAIL() << "no button " << qPrintable(label);
    }
    QString message() const
    {
        MessageBar* bar = MessageBar::of(const_cast<QWidget*>(&window));
        return bar && bar->isShowing() ? bar->text() : QString();
    }

    MemoryPrefStore prefs;
    RawConfigLibrary library { prefs };
    QWidget window;
    bool ended = false;
};

} // namespace

TEST_F(PackImport, FilesThatAreNoConfigurationsAreNamedAndChangeNothing)
{
    const QStringList before = library.names();
    const struct {
        QByteArray bytes;
        const char* filename;
        const char* title;
    } rows[] = {
        { "not a pack at all", "", "打不开" },
        { "not a pack at all", "site.qx2cfg", "打不开" },
        { "{\"role\":\"data\"}", "capture.qx2dat", "这不是配置" },
    };
    for (const auto& r : rows) {
        start(r.bytes, QString::fromLatin1(r.filename));
        EXPECT_EQ(dialogTitle(), QString::fromUtf8(r.title)) << r.filename;
        EXPECT_FALSE(dialogMessage().isEmpty());
        if (*r.filename) {
            EXPECT_TRUE(dialogMessage().startsWith(
                QStringLiteral("「") + QString::fromLatin1(r.filename) + QStringLiteral("」："))); // the file is named
        }
        press(QStringLiteral("确认"));
        EXPECT_TRUE(ended);
    }
    EXPECT_EQ(library.names(), before);
}

TEST_F(PackImport, ChosenConfigurationsAreMergedAndTheFirstBecomesActive)
{
    start(packOf({ QStringLiteral("站点 A"), QStringLiteral("站点 B") }), QStringLiteral("两站.qx2cfg"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    auto* list = raw_config_page::openDialog(&window)->findChild<QListWidget*>(QStringLiteral("importChoices"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("切换为导入的第一份？"));
    press(QStringLiteral("切换"));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(library.names().contains(QStringLiteral("站点 A")));
    EXPECT_TRUE(library.names().contains(QStringLiteral("站点 B")));
    EXPECT_EQ(library.active().name(), QStringLiteral("站点 A"));
    EXPECT_TRUE(message().startsWith(QStringLiteral("已从「两站.qx2cfg」导入 2 份配置")));
}

TEST_F(PackImport, KeepingTheActiveOneStillImportsAndUntickingAllDisablesImport)
{
    const QString active = library.active().name();
    start(packOf({ QStringLiteral("一号") }));
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    QDialog* chooser = raw_config_page::openDialog(&window);
    auto* list = chooser->findChild<QListWidget*>(QStringLiteral("importChoices"));
    QPushButton* take = nullptr;
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("导入"))
            take = b;
    ASSERT_NE(take, nullptr);
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(take->isEnabled());
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(take->isEnabled());
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("切换为「一号」？"));
    press(QStringLiteral("保持"));
    EXPECT_TRUE(library.names().contains(QStringLiteral("一号")));
    EXPECT_EQ(library.active().name(), active);
}

TEST_F(PackImport, NameClashesAreKeptAsCopiesOrEndTheImportWhenClosed)
{
    const QString taken = library.active().name();
    const QByteArray pack = packOf({ taken });

    start(pack);
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("有同名配置"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("同名：") + taken + QStringLiteral("。覆盖，或保留并加「副本」。"));
    raw_config_page::openDialog(&window)->reject(); // closed without a choice
    spin(10);
    EXPECT_TRUE(ended);
    EXPECT_EQ(library.configs().size(), 1u);

    start(pack);
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("有同名配置"));
    press(QStringLiteral("保留"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    press(QStringLiteral("保持"));
    EXPECT_EQ(library.names(), (QStringList { taken, taken + QStringLiteral(" 副本") }));
}

TEST_F(PackImport, AFullLibraryRefusesTheWholeImport)
{
    for (int i = 1; library.configs().size() < std::size_t(RawConfigLibrary::kMaxConfigs) - 1; ++i)
        ASSERT_FALSE(library.add(QStringLiteral("c%1").arg(i)).has_value());
    const std::size_t before = library.configs().size();
    start(packOf({ QStringLiteral("x1"), QStringLiteral("x2") }));
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    press(QStringLiteral("切换"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("不能导入"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("最多 40 份配置，这次放不下"));
    press(QStringLiteral("确认"));
    EXPECT_TRUE(ended);
    EXPECT_EQ(library.configs().size(), before);
}
