#pragma once
// The card that picks the view mode ("模式"): three view buttons, the remember flag, and a line
// on what the current view shows. It follows the settings store in place.
#include "qx_mobile/widgets/section_card.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qx {

class SettingsStore;

class FieldViewSettings : public SectionCard {
    Q_OBJECT
public:
    explicit FieldViewSettings(SettingsStore* settings, QWidget* parent = nullptr);

    // In the order simple, regular, expert.
    QPushButton* viewButton(int index) const { return buttons_[index]; }
    QCheckBox* rememberBox() const { return remember_; }
    QLabel* description() const { return description_; }
    // The view drawn selected (the stored one, normalised).
    QString selectedView() const;

    static QString describe(const QString& view);

private:
    void refresh();
    QPointer<SettingsStore> settings_;
    QPushButton* buttons_[3];
    QCheckBox* remember_;
    QLabel* description_;
};

} // namespace qx
