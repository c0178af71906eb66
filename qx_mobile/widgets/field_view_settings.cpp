/*
 * Shows the view mode as three buttons, a remember box and a line of text, all read from the
 * settings store. A click only writes to the store; the store's changed signal then runs
 * refresh(), so a change made elsewhere shows up the same way. Without a store the card draws the
 * normalised form of an empty name and clicks write nothing.
 */
#include "qx_mobile/widgets/field_view_settings.h"

#include "qx_mobile/models/field_view.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

FieldViewSettings::FieldViewSettings(SettingsStore* settings, QWidget* parent)
    : SectionCard(QStringLiteral("模式"), nullptr, new QCheckBox(QStringLiteral("记住")), false, parent)
    , settings_(settings)
    , remember_(static_cast<QCheckBox*>(trailing()))
    , description_(new QLabel)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const QStringList& views = FieldView::views();
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = viewChoice(FieldView::label(views[i]), body);
        b->setFixedHeight(32);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(b, 1);
        buttons_[i] = b;
        // The view name is captured by value and settings_ is a QPointer, so a click after the
        // store is gone is dropped. The remember flag goes back as it was stored.
        connect(b, &QPushButton::clicked, this, [this, view = views[i]] {
            if (settings_)
                settings_->setFieldView(view, settings_->fieldViewRemember());
        });
    }
    column->addLayout(row);
    description_->setProperty("qxRole", QStringLiteral("hint"));
    description_->setWordWrap(true);
    column->addWidget(description_);
    setChild(body);

    remember_->setCursor(Qt::PointingHandCursor);
    // clicked comes from the user only, so showing the stored flag never writes it back.
    connect(remember_, &QCheckBox::clicked, this, [this](bool on) {
        // Saving the flag also replaces the stored view name by its normalised form.
        if (settings_)
            settings_->setFieldView(FieldView::normalize(settings_->fieldView()), on);
    });
    if (settings_)
        connect(settings_, &SettingsStore::changed, this, &FieldViewSettings::refresh);
    // The signal only tells of later changes, so the first state is drawn here; buttons_ must be
    // filled by now.
    refresh();
}

QString FieldViewSettings::describe(const QString& view)
{
    const QString v = FieldView::normalize(view);
    if (v == QLatin1String("simple"))
        return QStringLiteral("波长、高速、光谱、回放、统计、设置、帮助");
    if (v == QLatin1String("expert"))
        return QStringLiteral("全部页签");
    // Taken by any name that normalises to neither simple nor expert.
    return QStringLiteral("再加物理量、传感器、报警");
}

QString FieldViewSettings::selectedView() const
{
    return FieldView::normalize(settings_ ? settings_->fieldView() : QString());
}

void FieldViewSettings::refresh()
{
    const QString current = selectedView();
    const QStringList& views = FieldView::views();
    for (int i = 0; i < 3; ++i)
        markSelected(buttons_[i], views[i] == current);
    description_->setText(describe(current));
    const bool remember = settings_ && settings_->fieldViewRemember();
    if (remember_->isChecked() != remember)
        remember_->setChecked(remember);
}

} // namespace qx
