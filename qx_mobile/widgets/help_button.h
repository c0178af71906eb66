#pragma once
// The help button: opens the manual at a section key. The manual lives above the widgets and plugs
// in through setOpener; without it a plain page titled by the section opens.
#include "qx_mobile/widgets/icon_button.h"

#include <functional>

namespace qx {

class HelpButton : public IconButton {
    Q_OBJECT
public:
    using Opener = std::function<void(QWidget* from, const QString& section)>;
    explicit HelpButton(const QString& section, bool compact = false, QWidget* parent = nullptr);
    QString section() const { return section_; }
    // For a button whose page changes its subject (a tab row): the section the next press opens.
    void setSection(const QString& section) { section_ = section; }
    bool compact() const { return compact_; }

    // Opens help at the section over the page that holds from.
    static void open(QWidget* from, const QString& section);
    // Replaces how help opens (empty restores the plain page).
    static void setOpener(Opener opener);
    // The title of a section of the manual; the key itself when it names none.
    static QString sectionTitle(const QString& section);

private:
    QString section_;
    bool compact_;
};

} // namespace qx
