/*
 * Shows one list drawn from three sources: announced instruments, known device profiles and the
 * web links of the active configuration. Changes in the controller, the repository or the library,
 * and announcements during a scan, poke a coalescer whose callback is rebuild(), which discards
 * the rows and makes new ones. Row buttons lead either to the controller, which connects, or to
 * browser(), which records the link before opening it. The three sources are held weakly and
 * tested before use, so the pane also works with some of them absent.
 */
#include "qx_gui/device_pane.h"

#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/discovery/discovery_service.h"
#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/utils/web_link.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

namespace {

// Takes over a field made without a parent: the box becomes its owner, and the box itself belongs
// to the given parent.
QWidget* labelled(const QString& label, QLineEdit* edit, int width, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(makeLabel(label, { .role = "fieldLabel", .plainText = true, .wrap = true }, box));
    edit->setParent(box);
    edit->setFixedWidth(width);
    column->addWidget(edit);
    return box;
}

} // namespace

namespace device_pane {

// The host is trimmed before the test, so one of blanks only gives an empty text, and addRow()
// then leaves the second line out.
QString subtitle(const DiscoveryPacket& packet)
{
    const QString host = packet.bestHost().trimmed();
    if (host.isEmpty())
        return {};
    return web_link::managementUrl(host, packet.port);
}

QString bookmarkName(const DiscoveryPacket& packet)
{
    return packet.sn && !packet.sn->isEmpty() ? *packet.sn : packet.display();
}

// The value is parsed as 64 bits and checked against the range of int before the cast. " 9000 "
// gives 9000 and "abc" gives 8080; 4294967296 also gives 8080, where a bare cast would turn it
// into 0.
int typedPort(const QString& text)
{
    const std::optional<qint64> v = num::parseDecimalInt(text.trimmed());
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return 8080;
    return int(*v);
}

} // namespace device_pane

DevicePane::DevicePane(AppController* controller, DeviceRepository* devices, RawConfigLibrary* library,
    Messenger* messenger, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , devices_(devices)
    , library_(library)
    , messenger_(messenger)
    , coalescer_(new FrameCoalescer(this, [this] { rebuild(); }))
{
    setObjectName(QStringLiteral("devicePane"));
    QWidget* body = scrollingBody(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    column->addWidget(
        makeLabel(QStringLiteral("网页设备"), { .role = "sectionTitle", .plainText = true, .wrap = true }, body));
    column->addWidget(makeLabel(
        QStringLiteral("连接后，仪表盘、数据、参数和诊断在本窗口里打开。浏览器另开管理页，并记入当前监测配置。"),
        { .role = "hint", .plainText = true, .wrap = true }, body));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    scan_ = new QPushButton(QStringLiteral("扫描"), body);
    scan_->setProperty("qxKind", QStringLiteral("filled"));
    scan_->setCursor(Qt::PointingHandCursor);
    connect(scan_, &QPushButton::clicked, this, &DevicePane::scan);
    address_ = new QLineEdit;
    port_ = new QLineEdit;
    port_->setText(QStringLiteral("8080"));
    connect_ = new QPushButton(QStringLiteral("连接"), body);
    connect_->setCursor(Qt::PointingHandCursor);
    connect(connect_, &QPushButton::clicked, this, &DevicePane::connectTyped);
    // Return in the address field does the same as the 连接 button; the port field has no such link.
    connect(address_, &QLineEdit::returnPressed, this, &DevicePane::connectTyped);
    row->addWidget(scan_, 0, Qt::AlignBottom);
    row->addWidget(labelled(QStringLiteral("地址"), address_, 180, body));
    row->addWidget(labelled(QStringLiteral("端口"), port_, 90, body));
    row->addWidget(connect_, 0, Qt::AlignBottom);
    row->addStretch(1);
    column->addLayout(row);

    noBroadcast_ = makeLabel(
        QStringLiteral("未收到广播。检查网段或广播隔离。"), { .role = "hint", .plainText = true, .wrap = true }, body);
    column->addWidget(noBroadcast_);
    list_ = new QWidget(body);
    listBox_ = new QVBoxLayout(list_);
    listBox_->setContentsMargins(0, 0, 0, 0);
    listBox_->setSpacing(6);
    column->addWidget(list_);
    column->addStretch(1);

    if (controller_)
        connect(controller_, &AppController::changed, coalescer_, &FrameCoalescer::poke);
    if (devices_)
        connect(devices_, &DeviceRepository::changed, coalescer_, &FrameCoalescer::poke);
    if (library_)
        connect(library_, &RawConfigLibrary::changed, coalescer_, &FrameCoalescer::poke);
    // Has to come last: rebuild() uses the scan button, the hint and the list's layout, which are
    // assigned in the body above and not in the initialiser list.
    rebuild();
}

// The discovery service belongs to the controller and keeps running; only this pane's listening ends.
DevicePane::~DevicePane() { QObject::disconnect(found_); }

// One button both starts and stops. scanning_ is this pane's own flag; it picks the branch, the
// button's label and whether the hint may show.
void DevicePane::scan()
{
    if (!controller_)
        return;
    UdpDiscoveryService& discovery = controller_->discovery();
    if (scanning_) {
        // The link is cut before the service stops, so nothing announced from here on asks this
        // pane for a rebuild.
        QObject::disconnect(found_);
        discovery.stop();
        scanning_ = false;
        rebuild();
        return;
    }
    // Set before start() is called, because the callback below gives up when it finds the flag
    // down.
    scanning_ = true;
    rebuild();
    QPointer<DevicePane> self(this);
    // The answer may come after the pane has gone, the scan has been stopped or the controller has
    // been destroyed; in each case it is dropped. The bool it carries is not used.
    discovery.start([self](bool) {
        if (!self || !self->scanning_ || !self->controller_)
            return;
        // Keeps the link single. With scan, stop and scan again before the first answer, both
        // answers find scanning_ set; the second one replaces the first one's link instead of
        // adding another.
        QObject::disconnect(self->found_);
        self->found_ = QObject::connect(
            &self->controller_->discovery(), &UdpDiscoveryService::announced, self->coalescer_, &FrameCoalescer::poke);
        self->rebuild();
    });
}

void DevicePane::connectTyped()
{
    const QString host = address_->text().trimmed();
    // A blank address does nothing, without a message. The port cannot hold up the connection,
    // since typedPort() always yields a number.
    if (host.isEmpty() || !controller_)
        return;
    controller_->connectNew(host, device_pane::typedPort(port_->text()));
}

void DevicePane::browser(const QString& name, const QString& url)
{
    if (!library_)
        return;
    // Recording comes first and decides: if it returns an error, the error is shown and the page
    // is not opened. Without a library there is neither a record nor a page.
    if (const std::optional<QString> error = library_->saveLink(name, url)) {
        MessageBar::show(this, *error);
        return;
    }
    // The callback holds the pane weakly, so a failure reported after the pane is gone shows no
    // message.
    QPointer<DevicePane> self(this);
    PlatformHelpers(messenger_).openWebPage(url, [self, url](bool opened) {
        if (!opened && self)
            MessageBar::show(self, QStringLiteral("无法打开 ") + url);
    });
}

void DevicePane::addHeading(const QString& text)
{
    listBox_->addWidget(makeLabel(text, { .role = "sectionTitle", .plainText = true, .wrap = true }, list_));
}

// Makes one card, with the texts on the left and a button for each action on the right, and notes
// it in rows_. The buttons noted there are valid until the next rebuild().
void DevicePane::addRow(const QString& section, const QString& title, const QString& subtitle,
    QList<QPair<QString, std::function<void()>>> actions)
{
    auto* r = new QWidget(list_);
    r->setProperty("qxRole", QStringLiteral("card"));
    r->setAttribute(Qt::WA_StyledBackground);
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(12, 8, 12, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = makeLabel(title, { .plainText = true, .wrap = true }, r);
    t->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; border: none; }"));
    texts->addWidget(t);
    if (!subtitle.isEmpty())
        texts->addWidget(makeLabel(subtitle, { .role = "hint", .plainText = true, .wrap = true }, r));
    h->addLayout(texts, 1);
    Row entry { section, title, subtitle, {} };
    for (auto& [label, action] : actions) {
        auto* b = new QPushButton(label, r);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { min-height: 32px; max-height: 32px; min-width: 0; }"));
        // actions was passed by value, so each callback can be moved out of it. The connection
        // ends with the button or with the pane, whichever goes first.
        connect(b, &QPushButton::clicked, this, std::move(action));
        h->addWidget(b);
        entry.buttons.append(b);
    }
    listBox_->addWidget(r);
    rows_.append(entry);
}

void DevicePane::rebuild()
{
    scan_->setText(scanning_ ? QStringLiteral("停止扫描") : QStringLiteral("扫描"));
    // Only the list is made anew; the two fields keep what the user typed.
    while (QLayoutItem* item = listBox_->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so the two are freed separately.
        // The widget goes by deleteLater(), which lets a button still handling its click finish
        // first.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The old entries point to buttons that are about to be deleted, so they are dropped together
    // with the widgets.
    rows_.clear();
    const std::vector<DiscoveryPacket> found
        = controller_ ? controller_->discovery().found() : std::vector<DiscoveryPacket> {};
    // The hint needs a running scan with no result; an empty list before or after a scan does not
    // show it. Announcements already found are listed below whether or not a scan is running.
    noBroadcast_->setVisible(scanning_ && found.empty());
    for (const DiscoveryPacket& p : found) {
        // The button callbacks outlive this loop and the local vector, so they capture copies of
        // the fields and not the packet reference.
        const QString host = p.bestHost();
        const int port = p.port;
        const auto idn = p.idn, sn = p.sn, ver = p.ver;
        const QString name = device_pane::bookmarkName(p);
        const QString url = web_link::managementUrl(host, port);
        addRow(QStringLiteral("found"), p.display(), device_pane::subtitle(p),
            { { QStringLiteral("连接"),
                  [this, host, port, idn, sn, ver] {
                      if (controller_)
                          controller_->connectNew(host, port, idn, sn, ver);
                  } },
                { QStringLiteral("浏览器"), [this, name, url] { browser(name, url); } } });
    }
    const std::vector<DeviceProfilePtr> profiles = devices_ ? devices_->profiles() : std::vector<DeviceProfilePtr> {};
    // The heading is added only when rows will follow it, and the same holds for the links below.
    if (!profiles.empty()) {
        addHeading(QStringLiteral("已连接过"));
        for (const DeviceProfilePtr& p : profiles)
            addRow(QStringLiteral("profiles"), p->name, p->displaySubtitle(), { { QStringLiteral("连接"), [this, p] {
                                                                                     if (controller_)
                                                                                         controller_->connect(p);
                                                                                 } } });
    }
    // The order of the tests matters: the active configuration is asked for only once the library
    // is known to hold at least one.
    if (library_ && !library_->configs().empty() && !library_->active().links().empty()) {
        addHeading(QStringLiteral("已记录网页"));
        for (const WebBookmark& b : library_->active().links()) {
            const QString name = b.name(), url = b.url();
            addRow(QStringLiteral("links"), name, url,
                { { QStringLiteral("浏览器"), [this, name, url] { browser(name, url); } } });
        }
    }
}

} // namespace qx
