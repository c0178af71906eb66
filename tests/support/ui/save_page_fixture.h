#pragma once
// A controller with a real data recorder bound to a temporary folder, preferences in memory, a
// themed root that holds the screen under test, and the platform's settings-file channel served
// by a handler the test sets.
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/spin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace qx::test {

struct SavePageFixture : ::testing::Test {
    QTemporaryDir tmp;
    QWidget root;
    MemoryPrefStore prefs;
    InProcessMessenger messenger;
    std::unique_ptr<RawDaqController> daq;
    DataRecorder* recorder = nullptr;

    // bound: the recorder starts with the folder "data" of the temporary folder.
    void makeRecorder(bool bound = true)
    {
        daq = std::make_unique<RawDaqController>();
        auto made = std::make_unique<DataRecorder>();
        recorder = made.get();
        daq->setRecorder(std::move(made));
        if (bound) {
            QDir().mkpath(tmp.filePath(QStringLiteral("data")));
            recorder->bind(tmp.filePath(QStringLiteral("data")));
        }
        QxTheme::forStyle(QStringLiteral("basic")).apply(&root);
        root.resize(900, 700);
    }
    void TearDown() override
    {
        messenger.setHandler(channel::kSettingsFile, {});
        if (daq)
            daq->dispose();
    }
    // The method the settings-file channel answers; others are not implemented.
    void serve(const QString& method, std::function<MethodReply(const QVariant&)> answer)
    {
        messenger.setHandler(
            channel::kSettingsFile, [method, answer](const QString& m, const QVariant& args, ReplyFn reply) {
                reply(m == method ? answer(args) : MethodReply::notImplemented());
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
    // Runs the event loop until cond holds or ms have passed; cond's last answer.
    template <class F> static bool waitFor(F cond, int ms = 3000)
    {
        for (int waited = 0; !cond() && waited < ms; waited += 20)
            spin(20);
        return cond();
    }
    static void leave(QLineEdit* field)
    {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(field, &out);
    }
};

} // namespace qx::test
