#pragma once
// The data folder of the recorder: its path, the disk share when known, and choosing another
// folder, showing it in the file manager or going back to the program's own folder.
#include <QPointer>
#include <QWidget>
#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qx {

class RecorderPanel;
class Messenger;
class PrefStore;
class RawDaqController;

namespace save_tool {
// The small outlined tool button of the save bar and page: 12 px label, padding 8, at least 26 high.
QPushButton* make(const QString& label, QWidget* parent = nullptr);
// What the screens may use of the controller's recorder; none without a controller or a recorder that
// offers it.
RecorderPanel* recorderOf(RawDaqController* daq);
} // namespace save_tool

class SaveDirBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDirKey = QStringLiteral("qx.raw.saveDir");

    struct Options {
        PrefStore* prefs = nullptr;
        Messenger* messenger = nullptr; // none: choosing asks for a typed path
        std::function<void()> onSettings; // none: no "设置" button
        QString fileManager; // empty: the desktop's own
    };

    SaveDirBar(RawDaqController* daq, Options options, QWidget* parent = nullptr);

    RecorderPanel* recorder() const;
    QLabel* caption() const { return caption_; }
    QLabel* pathLabel() const { return path_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* defaultButton() const { return default_; }
    QPushButton* settingsButton() const { return settings_; }
    // The typed-path dialog while it is open.
    QDialog* typedDialog() const;
    QLineEdit* typedField() const;

    void choose();
    void reveal();
    void restoreDefault();
    // Hands the folder to the recorder; on success remembers it when asked and says so.
    void applyFolder(const QString& path, bool remember = true);
    void refresh();

private:
    void askTyped(const QString& prefill);
    void say(const QString& text);

    QPointer<RecorderPanel> recorder_;
    Options options_;
    QLabel* caption_;
    QLabel* path_;
    QPushButton* choose_;
    QPushButton* open_;
    QPushButton* default_;
    QPushButton* settings_ = nullptr;
    QPointer<QDialog> typed_;
};

} // namespace qx
