#pragma once
// The raw-stream tab: the newest kept datagrams first, each with a header line (time, sender,
// size, kind) and its bytes as text or hexadecimal. A painted list over the controller's kept
// datagrams, refreshed at most once per frame; bytes are drawn as plain text only.
#include "qx_mobile/pages/raw/raw_wl_tab.h"
#include "qx_mobile/utils/formatters.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace qx {

class FrameCoalescer;
class FullscreenSlot;
class StreamArea;
template <class T> class TypedSlot;
class SaveRunControl;
class ToneText;

namespace raw_stream {
struct EntryView {
    QString header;
    QString body;
    bool text = false;
};
// What the list shows for one kept datagram.
EntryView entryView(const RawSnap& snap, const formatters::NowFn& now = {});
// Its header line alone; text tells whether the bytes count as text.
QString entryHeader(
    qint64 timeUs, const QString& address, qsizetype size, bool text, const formatters::NowFn& now = {});
// The header's size: the tab's font size less 2, kept within 10 … 16.
int headerSize(int rawFont);
} // namespace raw_stream

class RawStreamTab : public QWidget {
    Q_OBJECT
public:
    static const QString kEmpty;

    RawStreamTab(
        RawDaqController* daq, SaveHooks saves = {}, raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    void refreshNow();
    // The entries of the inline list as shown, first to last; empty while the empty text shows.
    std::vector<raw_stream::EntryView> shownEntries() const;
    ToneText* counter() const { return counter_; }
    FullscreenSlot* listSlot() const;
    qint64 now() const;

private:
    void refreshHeader();

    QPointer<RawDaqController> daq_;
    SaveHooks saves_;
    raw_mode_page::Clock clock_;
    ToneText* counter_;
    SaveRunControl* save_;
    TypedSlot<StreamArea>* slot_;
    FrameCoalescer* frame_;
    QTimer staleTick_;
};

} // namespace qx
