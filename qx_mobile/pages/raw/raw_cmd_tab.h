#pragma once
// The command tab: the instrument's built-in commands and one's own, and the controller's command
// log (what went out, what came back). Sending is the host's step.
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace qx {

struct CmdNote;
class CmdLogModel;
class FullscreenSlot;
class CmdContent;
template <class T> class TypedSlot;
class RawDaqController;
class ToneText;

struct HwCmd {
    QString label;
    QString command;
};
struct HwCmdGroup {
    QString label;
    QList<HwCmd> commands;
};

class RawCmdTab : public QWidget {
    Q_OBJECT
public:
    using CommandStep = std::function<void(const QString& command)>;
    RawCmdTab(RawDaqController* daq, CommandStep onCommand, QWidget* parent = nullptr);

    static const QList<HwCmdGroup>& builtInCommands();
    // One line of the log as shown.
    static QString logLine(const CmdNote& note);
    // "source:8193，从 from": the data source at the instrument's command port, and the local address a
    // command leaves from.
    static QString routeText(const QString& source, const QString& from);

    FullscreenSlot* slot() const;
    // The inline copy's parts.
    QString targetText() const;
    QLineEdit* input() const;
    QList<QPushButton*> commandButtons() const;
    QPushButton* sendButton() const;
    QPushButton* clearButton() const;
    QListView* logView() const;
    QLabel* emptyText() const;

    void sendCustom();

private:
    QPointer<RawDaqController> daq_;
    CommandStep onCommand_;
    TypedSlot<CmdContent>* slot_;
};

} // namespace qx
