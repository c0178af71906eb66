#pragma once
// The program's manual: one scrolling page of titled sections, shown as a body (embedded) or pushed
// over the current page at the section a help button names.
#include "qx_mobile/widgets/qx_icons.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <variant>
#include <vector>

class QLabel;
class QPropertyAnimation;
#include <QScrollArea>

namespace qx {

class FullscreenSlot;

namespace help {

// A curve glyph: the smooth spectrum sign or the wavelength dots on a baseline.
struct Curve {
    bool smooth = false;
};
using Span = std::variant<QString, QxIcon, Curve>;
struct Line {
    std::vector<Span> spans;
};
// A picture of the program, by its path beside the program.
struct Shot {
    QString path;
};
using Item = std::variant<Line, Shot>;
struct Section {
    QString key;
    QString title;
    std::vector<Item> items;
    int paragraphs() const;
};

// The manual's sections in reading order.
const std::vector<Section>& sections();
const Section* sectionOf(const QString& key);

// Paints the curve glyph into box (drawn in a 24 × 20 design box).
void paintCurve(QPainter& p, const QRectF& box, bool smooth, const QColor& color);
// The inline glyphs' fixed sizes, independent of the text around them.
inline constexpr QSize kCurveGlyph { 22, 16 };
inline constexpr int kIconGlyph = 18;

} // namespace help

class AppHelpPage : public QWidget {
    Q_OBJECT
public:
    explicit AppHelpPage(const QString& section = {}, bool embedded = false, QWidget* parent = nullptr);

    // Pushes a help page scrolled to the section over the page that holds from.
    static void open(QWidget* from, const QString& section);

    QString section() const { return section_; }
    bool embedded() const { return embedded_; }
    FullscreenSlot* slot() const { return slot_; }
    QScrollArea* scroller() const { return scroller_; }
    // The block of a section in the inline manual; null before it is built or for an unknown key.
    QWidget* anchor(const QString& key) const { return anchors_.value(key); }
    // The title label of a section's block.
    QLabel* titleOf(const QString& key) const;
    QPropertyAnimation* revealAnimation() const { return animation_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildManual(bool fullscreen);
    void reveal();

    QString section_;
    bool embedded_;
    FullscreenSlot* slot_ = nullptr;
    QPointer<QScrollArea> scroller_;
    QHash<QString, QPointer<QWidget>> anchors_;
    QPropertyAnimation* animation_ = nullptr;
    bool scheduled_ = false;
};

} // namespace qx
