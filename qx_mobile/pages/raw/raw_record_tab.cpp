#include "qx_mobile/pages/raw/raw_record_tab.h"

#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace qx {

namespace record_tab {

void addButtons(pv_pages::PvDialog* d, bool existing, std::function<void(const QString& word)> attempt)
{
    const pv_pages::CompactForm& f = d->form();
    if (existing) {
        auto* del = f.action(QStringLiteral("删除"), d);
        d->buttonRow()->insertWidget(0, del);
        QObject::connect(del, &QPushButton::clicked, d, [d] { d->closeWith(QStringLiteral("delete")); });
    }
    auto* copy = f.action(QStringLiteral("拷贝"), d);
    auto* cancel = f.action(QStringLiteral("取消"), d);
    auto* save = f.action(QStringLiteral("保存"), d, true);
    d->buttonRow()->addWidget(copy);
    d->buttonRow()->addWidget(cancel);
    d->buttonRow()->addWidget(save);
    QObject::connect(copy, &QPushButton::clicked, d, [attempt] { attempt(QStringLiteral("copy")); });
    QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->closeWith(QStringLiteral("cancel")); });
    QObject::connect(save, &QPushButton::clicked, d, [attempt] { attempt(QStringLiteral("save")); });
}

QFont paintRowFrame(QPainter* p, const QStyleOptionViewItem& opt, const QxColors& k, int px)
{
    p->save();
    if (opt.state & QStyle::State_MouseOver)
        p->fillRect(opt.rect, k.overlay);
    p->setPen(k.border);
    p->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    QFont f = opt.font;
    f.setPixelSize(px);
    f.setWeight(QFont::Normal);
    p->setFont(f);
    return f;
}

} // namespace record_tab

// The records as rows of the tab; reset when the tab's revision steps.
class RecordContent::Model final : public QAbstractListModel {
public:
    Model(RawRecordTab* tab, QObject* parent)
        : QAbstractListModel(parent)
        , tab_(tab)
    { }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() || !tab_ ? 0 : tab_->count(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!tab_ || !index.isValid() || index.row() >= tab_->count() || role != Qt::DisplayRole)
            return {};
        return tab_->rowText(index.row());
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    QPointer<RawRecordTab> tab_;
};

// ---- one copy of the content

RecordContent::RecordContent(RawRecordTab* tab)
    : tab_(tab)
    , px_(tab->daq() ? tab->daq()->settings().wlFont : 11)
    , column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 4, 0, 0);
    column_->setSpacing(8);
}

QPushButton* RecordContent::addButton(const QString& label, std::function<void()> action)
{
    if (!buttons_) {
        buttons_ = new QWidget(this);
        wrap_ = new WrapLayout(buttons_, 6, 6);
        column_->addWidget(buttons_);
    }
    QPushButton* b = pv_pages::toolButton(label, px_, buttons_);
    connect(b, &QPushButton::clicked, this, std::move(action));
    wrap_->addWidget(b);
    return b;
}

void RecordContent::finish(
    const QString& listName, std::function<QAbstractItemDelegate*(QObject* parent)> delegate, bool uniformRows)
{
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    column_->addWidget(error_);
    model_ = new Model(tab_, this);
    list_ = new QListView(this);
    list_->setObjectName(listName);
    list_->setModel(model_);
    list_->setItemDelegate(delegate(list_));
    if (uniformRows)
        list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) {
        if (tab_)
            tab_->tap(i.row());
    });
    column_->addWidget(list_, 1);
    refresh();
}

void RecordContent::refresh()
{
    if (!tab_)
        return;
    refreshParts();
    tab_->count(); // decodes a new document, which steps the revision
    if (seen_ == tab_->revision())
        return;
    seen_ = tab_->revision();
    refreshChanged();
    const std::optional<QString> e = tab_->decodeError();
    error_->setVisible(e.has_value());
    error_->setText(e.value_or(QString()));
    error_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2px; }")
                              .arg(QxColors::of(this).alarm.name())
                              .arg(tab_->daq() ? tab_->daq()->settings().wlFont : 11));
    model_->reset();
}

QPushButton* RecordContent::button(const QString& label) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == label && !b->isHidden())
            return b;
    return nullptr;
}

QAbstractItemView* RecordContent::list() const { return list_; }

QString RecordContent::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// ---- the tab

RawRecordTab::RawRecordTab(
    RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger, Words words, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onPersist_(std::move(onPersist))
    , messenger_(messenger)
    , words_(std::move(words))
{ }

void RawRecordTab::place(FullscreenSlot* slot)
{
    slot_ = slot;
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
}

void RawRecordTab::ensure()
{
    const QString text = document();
    if (decoded_ && text == decodedText_)
        return;
    decoded_ = true;
    decodedText_ = text;
    error_ = decode(text);
    ++revision_;
}

std::optional<QString> RawRecordTab::decodeError()
{
    ensure();
    return error_;
}

int RawRecordTab::count()
{
    ensure();
    return recordCount();
}

void RawRecordTab::step()
{
    ++revision_;
    emit changed();
}

void RawRecordTab::tap(int index)
{
    ensure();
    if (index >= 0 && index < recordCount())
        tapped(index);
}

void RawRecordTab::add() { edit(-1); }

void RawRecordTab::exportFile()
{
    const QByteArray bytes = exported();
    if (!messenger_)
        return;
    SettingsFileIo(*messenger_).exportFile(words_.file, bytes, whileShown(this, [this](bool ok) {
        if (ok)
            MessageBar::show(this, words_.exported);
    }));
}

void RawRecordTab::importFile()
{
    if (!messenger_)
        return;
    SettingsFileIo(*messenger_).importFile(whileShown(this, [this](std::optional<QByteArray> bytes) {
        if (!bytes || !daq_)
            return;
        if (const std::optional<QString> refused = install(*bytes)) {
            MessageBar::show(this, *refused);
            return;
        }
        if (ShownGuard(this))
            MessageBar::show(this, words_.imported);
    }));
}

QPushButton* RawRecordTab::button(const QString& label) const { return content()->button(label); }

QAbstractItemView* RawRecordTab::list() const { return content()->list(); }

QString RawRecordTab::errorText() const { return content()->errorText(); }

} // namespace qx
