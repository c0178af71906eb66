#pragma once
// A real controller fed with wavelength frames by ingest, a themed root holding the tab under
// test, persist counted, and the platform's settings-file channel served by the test.
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/spin.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace qx::test {

struct PvTabFixture : ::testing::Test {
    QWidget root;
    InProcessMessenger messenger;
    std::unique_ptr<RawDaqController> daq = std::make_unique<RawDaqController>();
    int persisted = 0;
    std::vector<QByteArray> exported; // bytes handed to "export", in order
    QStringList exportedNames;

    PvTabFixture()
    {
        daq->sourceFilter().restoreSourceLock(QString(), false);
        QxTheme::forStyle(QStringLiteral("basic")).apply(&root);
        root.resize(900, 800);
    }
    ~PvTabFixture() override
    {
        messenger.setHandler(channel::kSettingsFile, {});
        daq->dispose();
    }
    pv_pages::PersistStep persist()
    {
        return [this] { ++persisted; };
    }

    // One frame of peaks per channel (channel n is entry n − 1), closed by the next marker.
    void feed(const std::vector<std::vector<qint64>>& channels)
    {
        QByteArray f("\xFF\xFF\x00\x00", 4);
        f += char(channels.size());
        for (const auto& c : channels)
            f += char(c.size());
        for (const auto& c : channels)
            for (qint64 pm : c) {
                const int v = int(pm - 1510000);
                f += char(v & 0xFF);
                f += char(v >> 8);
            }
        daq->ingest(f, (127u << 24) | 2u, 5000);
        daq->ingest(QByteArray("\xFF\xFF", 2), (127u << 24) | 2u, 5000);
    }

    // "import" answers with these bytes (none: cancelled); "export" records and succeeds.
    void serveFiles(std::optional<QByteArray> importBytes)
    {
        messenger.setHandler(
            channel::kSettingsFile, [this, importBytes](const QString& m, const QVariant& args, ReplyFn reply) {
                if (m == QLatin1String("export")) {
                    const QVariantMap a = args.toMap();
                    exportedNames.append(a.value(QStringLiteral("name")).toString());
                    exported.push_back(a.value(QStringLiteral("bytes")).toByteArray());
                    reply(MethodReply::success(true));
                } else if (m == QLatin1String("import")) {
                    reply(importBytes ? MethodReply::success(*importBytes) : MethodReply::success());
                } else {
                    reply(MethodReply::notImplemented());
                }
            });
    }

    QString shownMessage() const
    {
        MessageBar* bar = MessageBar::of(const_cast<QWidget*>(&root));
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    void dismiss()
    {
        if (MessageBar* bar = MessageBar::of(&root))
            bar->dismiss();
    }
    // The dialog shown last, once it is up.
    template <class D = pv_pages::PvDialog> D* dialog()
    {
        (void)QTest::qWaitFor([this] { return pv_pages::PvDialog::top(&root) != nullptr; }, 1000);
        return qobject_cast<D*>(pv_pages::PvDialog::top(&root));
    }
    static void press(pv_pages::PvDialog* d, const QString& label)
    {
        ASSERT_NE(d, nullptr);
        QPushButton* b = d->button(label);
        ASSERT_NE(b, nullptr) << label.toStdString();
        b->click();
        spin(10);
    }
};

} // namespace qx::test
