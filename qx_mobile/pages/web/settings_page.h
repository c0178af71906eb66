#pragma once
// The settings of the device web pages, opened from the dashboard: theme, the two refresh intervals,
// keep-display-on, and an about line. Every control shows and writes the settings store directly.
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qx {
class Messenger;
class SettingsStore;
} // namespace qx

namespace qx::web {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // The messenger carries the keep-awake call; it may be null.
    SettingsPage(SettingsStore* store, Messenger* messenger, QWidget* parent = nullptr);

    // The segment buttons of a row: "theme", "spectrum" or "wlPoll".
    QList<QPushButton*> segments(const QString& row) const;
    QCheckBox* keepAwakeSwitch() const { return keepAwake_; }
    QLabel* subtitle(const QString& row) const;

private:
    // One copy of the scrolling content: the inline one, or the full-screen one.
    QWidget* buildCopy();
    QWidget* lookGroup(QWidget* list);
    QWidget* dataGroup(QWidget* list);
    QWidget* fieldGroup(QWidget* list);
    void refresh();
    QPointer<SettingsStore> store_;
    Messenger* messenger_;
    QList<QPointer<QWidget>> copies_; // the inline content, and the full-screen one while open
    QCheckBox* keepAwake_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace qx::web
