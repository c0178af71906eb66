/*
 * Builds one theme for each palette, as a QPalette plus a style sheet, and lays it on a widget
 * tree. The style sheet is made from rule templates whose @names are replaced by the palette's
 * colours and by the paths of small arrow images. forSettings() chooses the theme from style, mode
 * and the system's darkness; apply() then marks the root, so that elements which paint themselves
 * find the same colours through QxColors::of(). The themes are built together on first use and not
 * again, so a QGuiApplication should exist by then: without one the arrow images are not drawn.
 */
#include "qx_mobile/theme/qx_theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace qx {

namespace {

// Empty until setSystemDarkProbe() fills it. Being a local static, it is ready whenever it is
// first asked for.
std::function<std::optional<bool>()>& darkProbe()
{
    static std::function<std::optional<bool>()> probe;
    return probe;
}

// #AARRGGBB is not what style sheets read; rgba() is.
QString css(const QColor& c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    // The alpha is written as 0 to 255, not as a fraction: the light overlay 0x120F1A2E becomes
    // rgba(15, 26, 46, 18).
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Style sheets take images only from files: the drop-down arrow of each colour is drawn once into the
// temporary folder (drawn at twice the size it is shown, for sharp high-density screens).
QString arrowImage(const QColor& colour)
{
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("qx2-theme"));
    // The name carries the colour without its "#", so themes with the same arrow colour share a
    // file. It says nothing of the shape: if the drawing below changes, the name has to change
    // too, or files already present go on being used.
    const QString path = QDir(folder).filePath(QStringLiteral("arrow-%1.png").arg(colour.name(QColor::HexRgb).mid(1)));
    // An image that exists is not drawn again. Without a GUI application nothing is drawn, but the
    // path is still returned, so the style sheet text comes out the same.
    if (QFileInfo::exists(path) || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return path;
    QDir().mkpath(folder);
    // Twice the 10 by 6 pixels that the QComboBox::down-arrow rule shows; change both together.
    QImage image(20, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A triangle pointing down, kept one pixel off the edges so that the smoothed border is not
    // cut.
    const QPointF tip[] = { { 1, 1 }, { 19, 1 }, { 10, 11 } };
    p.drawPolygon(tip, 3);
    // The painter has to let go of the image before it is saved.
    p.end();
    // Written aside and renamed, so two programs starting together never read half a file.
    const QString part = path + QStringLiteral(".") + QString::number(QCoreApplication::applicationPid());
    // The format is named because the temporary name ends in the process id, from which no format
    // could be told. QFile::rename() does not overwrite: if another program was first, its file
    // stays and this one's copy is removed.
    if (image.save(part, "PNG") && !QFile::rename(part, path))
        QFile::remove(part);
    return path;
}

// Sets the colours for what is drawn from the palette instead of the style sheet. The loop gives
// all three groups the same colours with muted text, then both() restores the normal text for the
// active and inactive groups, which leaves only disabled widgets muted.
QPalette makePalette(const QxColors& k)
{
    QPalette p;
    const QColor white(Qt::white);
    // Leaves out the disabled group on purpose: a call for all groups would undo the muted text
    // set in the loop.
    auto both = [&p](QPalette::ColorRole role, const QColor& c) {
        p.setColor(QPalette::Active, role, c);
        p.setColor(QPalette::Inactive, role, c);
    };
    for (QPalette::ColorGroup g : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(g, QPalette::Window, k.background);
        p.setColor(g, QPalette::Base, k.surface);
        p.setColor(g, QPalette::AlternateBase, k.surfaceAlt);
        p.setColor(g, QPalette::Button, k.surface);
        p.setColor(g, QPalette::Light, k.surfaceRaised);
        p.setColor(g, QPalette::Midlight, k.border);
        p.setColor(g, QPalette::Mid, k.borderStrong);
        p.setColor(g, QPalette::Dark, k.borderStrong);
        p.setColor(g, QPalette::Shadow, k.borderStrong);
        p.setColor(g, QPalette::Highlight, k.primary);
        p.setColor(g, QPalette::HighlightedText, white);
        p.setColor(g, QPalette::ToolTipBase, k.surfaceRaised);
        p.setColor(g, QPalette::ToolTipText, k.text);
        p.setColor(g, QPalette::PlaceholderText, k.textMuted);
        p.setColor(g, QPalette::Link, k.primaryText);
        p.setColor(g, QPalette::LinkVisited, k.primaryDark);
        p.setColor(g, QPalette::BrightText, white);
        p.setColor(g, QPalette::WindowText, k.textMuted);
        p.setColor(g, QPalette::Text, k.textMuted);
        p.setColor(g, QPalette::ButtonText, k.textMuted);
    }
    // Must follow the loop, which has just written the muted colour to these same roles.
    both(QPalette::WindowText, k.text);
    both(QPalette::Text, k.text);
    both(QPalette::ButtonText, k.primaryText);
    return p;
}

// Text, labels and the snack bar.
const char* const kTextRules = R"(
QWidget { color: @text; }
QWidget[qxRole="page"] { background-color: @background; }
QToolTip { background-color: @surfaceRaised; color: @text; border: 1px solid @border; padding: 4px 6px; }

QWidget[qxRole="topBar"] { background-color: @surface; }
QLabel[qxRole="topBarTitle"] { color: @text; font-size: 17px; font-weight: 600; }

QLabel[qxRole="sectionTitle"] { color: @text; font-size: 15px; font-weight: 600; }
QLabel[qxRole="sectionTitle"][qxDense="true"] { font-size: 13px; font-weight: 400; }
QLabel[qxRole="fieldLabel"] { color: @textSecondary; font-size: 12px; }
QLabel[qxRole="hint"] { color: @textMuted; font-size: 12px; }
QWidget[qxRole="card"] { background-color: @surface; border: 1px solid @border; border-radius: 12px; }
QLabel[qxRole="kvValue"] { color: @textSecondary; font-size: 13px; }
QLabel[qxRole="warnLine"] { color: @warnText; font-size: 12px; }
QLabel[qxRole="alarmLine"] { color: @alarm; font-size: 12px; }
QLabel[qxRole="staleNote"] { color: @warnText; background-color: @warnSoft; border-radius: 8px; padding: 8px;
    font-size: 13px; }
QLabel[qxRole="errorBox"] { color: @alarmText; background-color: @alarmSoft; border: 1px solid @alarm;
    border-radius: 8px; padding: 8px; font-size: 13px; }
QLabel[qxRole="sourceDetail"] { color: @textMuted; font-size: 11px; }
QLabel[qxRole="sourceBlocked"] { color: @alarm; font-size: 11px; }
QLabel[qxRole="termStatus"] { color: @textMuted; font-size: 11px; }
QLabel[qxRole="termStatus"][qxOk="true"] { color: @ok; }
QPlainTextEdit[qxRole="terminal"] { background-color: @surface; color: @mono; border: 1px solid @border;
    border-radius: 8px; padding: 8px; }
QLabel[qxRole="emptyText"] { color: @textMuted; font-size: 14px; }
QLabel[qxRole="loadingText"] { color: @textSecondary; font-size: 14px; }
QLabel[qxRole="errorText"] { color: @textSecondary; font-size: 15px; }
QLabel[qxRole="gateTitle"] { color: @warnText; font-size: 16px; font-weight: 600; }
QLabel[qxRole="gateBody"] { color: @textSecondary; font-size: 13px; }
QLabel[qxRole="helpTitle"] { color: @text; font-size: 16px; font-weight: 700; }
QLabel[qxRole="helpText"] { color: @textSecondary; font-size: 14px; }
QLabel[qxRole="helpBody"] { color: @textSecondary; font-size: 14px; }

QWidget[qxRole="snackBar"] { background-color: @snackBack; border-radius: 8px; }
QLabel[qxRole="snackText"] { color: @snackText; font-size: 15px; background: transparent; }
QWidget[qxRole="snackBar"][qxTone="ok"] { background-color: @okSoft; }
QLabel[qxRole="snackText"][qxTone="ok"] { color: @okText; }
QWidget[qxRole="snackBar"][qxTone="alarm"] { background-color: @alarmSoft; }
QLabel[qxRole="snackText"][qxTone="alarm"] { color: @alarmText; }
)";

// Text inputs and combo boxes.
const char* const kInputRules = R"(
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background-color: @surfaceAlt; color: @text; border: 1px solid @border; border-radius: 8px;
    padding: 11px 13px; selection-background-color: @primary; selection-color: #ffffff;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
    border: 2px solid @primary; padding: 10px 12px;
}
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QComboBox:disabled { color: @textMuted; }
QComboBox[qxDense="true"] { padding: 4px 10px; }
QComboBox[qxDense="true"]:focus { padding: 3px 9px; }
QComboBox::drop-down { border: none; width: 24px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox::down-arrow { image: url("@arrowOn"); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url("@arrowOff"); }
QComboBox QAbstractItemView { background-color: @surface; color: @text; border: 1px solid @border; padding: 0;
    selection-background-color: @primarySoft; selection-color: @primaryText; outline: none; }
QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 10px; }
)";

// Buttons, dividers, check boxes and tabs.
const char* const kButtonRules = R"(
QPushButton {
    color: @primaryText; background-color: transparent; border: 1px solid @borderStrong; border-radius: 8px;
    min-width: 64px; min-height: 46px; padding: 0 16px;
}
QPushButton:hover { background-color: @overlay; }
QPushButton:pressed { background-color: @primarySoft; }
QPushButton:disabled { color: @textMuted; border-color: @border; }
QPushButton[qxKind="filled"] { background-color: @primary; color: #ffffff; border: none; font-size: 16px; font-weight: 600; }
QPushButton[qxKind="filled"]:hover { background-color: @primaryLight; }
QPushButton[qxKind="filled"]:pressed { background-color: @primaryDark; }
QPushButton[qxKind="filled"]:disabled { background-color: @border; color: @textMuted; }
QPushButton[qxKind="text"] { border: none; background-color: transparent; }
QPushButton[qxKind="text"]:hover { background-color: @overlay; }
QPushButton[qxRole="viewChoice"] {
    min-height: 30px; max-height: 30px; min-width: 0; padding: 0 8px;
    color: @textSecondary; background-color: @surface; border: 1px solid @border;
}
QPushButton[qxRole="viewChoice"][qxSelected="true"] { color: @primaryText; background-color: @primarySoft; border-color: @primary; }

QFrame[qxRole="divider"] { background-color: @border; border: none; min-height: 1px; max-height: 1px; }

QCheckBox, QRadioButton { color: @text; spacing: 6px; }
QCheckBox::indicator { width: 12px; height: 12px; border: 2px solid @textSecondary; border-radius: 3px;
    background-color: transparent; }
QCheckBox::indicator:hover { border-color: @primary; }
QCheckBox::indicator:checked { border-color: @primary; background-color: @primary; padding: 2px; background-clip: content; }
QCheckBox::indicator:disabled { border-color: @textMuted; }
QCheckBox::indicator:checked:disabled { background-color: @textMuted; }

QTabWidget::pane { border: none; border-top: 1px solid @border; }
QTabBar::tab { color: @textSecondary; font-size: 15px; padding: 10px 16px; background: transparent; border: none;
    border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: @primary; font-weight: 600; border-bottom: 2px solid @primary; }
)";

// Dialogs, menus, item views and scroll bars.
const char* const kListRules = R"(
QDialog, QMessageBox { background-color: @surface; }
QMenu { background-color: @surface; color: @text; border: 1px solid @border; padding: 4px; }
QMenu::item { padding: 6px 16px; border-radius: 4px; }
QMenu::item:selected { background-color: @primarySoft; color: @primaryText; }

QListView, QTreeView, QTableView {
    background-color: @surface; color: @text; border: 1px solid @border; alternate-background-color: @surfaceAlt;
    selection-background-color: @primarySoft; selection-color: @primaryText;
}
QHeaderView::section { background-color: @surfaceAlt; color: @textSecondary; border: none;
    border-bottom: 1px solid @border; padding: 4px 8px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background-color: @borderStrong; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)";

// Joins the four rule blocks and fills in the colours. When editing the rules, keep border plus
// padding equal between a field's states: an input has 1 + 11 pixels at rest and 2 + 10 with
// focus, 12 both times, so it does not jump when clicked.
QString makeStyleSheet(const QxColors& k)
{
    // The text rules have to come first. Their general "QWidget { color }" weighs as much as a
    // plain rule such as "QPushButton { color }", and among equal rules the later one wins.
    QString s = QString::fromUtf8(kTextRules) + QString::fromUtf8(kInputRules) + QString::fromUtf8(kButtonRules)
        + QString::fromUtf8(kListRules);
    // Longer names first, so "@textMuted" is not taken for "@text" + "Muted".
    const std::pair<const char*, QColor> roles[] = {
        { "@surfaceRaised", k.surfaceRaised },
        { "@surfaceAlt", k.surfaceAlt },
        { "@surface", k.surface },
        { "@background", k.background },
        { "@borderStrong", k.borderStrong },
        { "@border", k.border },
        { "@textSecondary", k.textSecondary },
        { "@textMuted", k.textMuted },
        { "@primaryLight", k.primaryLight },
        { "@primaryDark", k.primaryDark },
        { "@primaryText", k.primaryText },
        { "@primarySoft", k.primarySoft },
        { "@primary", k.primary },
        { "@warnText", k.warnText },
        { "@warnSoft", k.warnSoft },
        { "@alarmText", k.alarmText },
        { "@alarmSoft", k.alarmSoft },
        { "@alarm", k.alarm },
        { "@okSoft", k.okSoft },
        { "@okText", k.okText },
        { "@overlay", k.overlay },
        { "@snackBack", k.dark ? k.surfaceRaised : k.text },
        { "@snackText", k.dark ? k.text : QColor(Qt::white) },
        { "@text", k.text },
        { "@mono", k.mono },
        { "@ok", k.ok },
    };
    // The arrows take the secondary text colour when enabled and the muted one when disabled, like
    // the text beside them.
    s.replace(QLatin1String("@arrowOn"), arrowImage(k.textSecondary));
    s.replace(QLatin1String("@arrowOff"), arrowImage(k.textMuted));
    // Plain text replacement in table order. A name used in the rules needs an entry in the table:
    // an unknown "@name" would stay in the sheet as it is, and one that begins with a known name
    // would be replaced in part, "@primaryX" becoming a colour followed by "X". On a light palette
    // the snack bar is inverted, with the text colour as ground and white letters, while a dark
    // one uses its raised surface and normal text.
    for (const auto& [name, colour] : roles)
        s.replace(QLatin1String(name), css(colour));
    return s;
}

} // namespace

// Keeps the address of the palette, which must live as long as the theme. Palette and style sheet
// are made from the parameter rather than from colors_, so they do not depend on the order in
// which the members are declared.
QxTheme::QxTheme(const QxColors& colors)
    : colors_(&colors)
    , palette_(makePalette(colors))
    , styleSheet_(makeStyleSheet(colors))
{ }

const QxTheme& QxTheme::build_(const QxColors& colors)
{
    // One theme per palette, made on first use and kept: the palettes are constants too.
    static const QxTheme themes[] = { QxTheme(QxColors::light()), QxTheme(QxColors::darkPalette()),
        QxTheme(QxColors::industrial()), QxTheme(QxColors::night()) };
    // Compared by address, so only the four static palettes are found; an equal copy would end at
    // the light theme below.
    for (const QxTheme& t : themes)
        if (t.colors_ == &colors)
            return t;
    return themes[0];
}

const QxTheme& QxTheme::light() { return build_(QxColors::light()); }

const QxTheme& QxTheme::dark() { return build_(QxColors::darkPalette()); }

// Knows only the styles that have a palette of their own. "basic" and unknown text give the light
// theme here; the choice between light and dark belongs to forSettings().
const QxTheme& QxTheme::forStyle(const QString& style)
{
    if (style == QLatin1String("industrial"))
        return build_(QxColors::industrial());
    if (style == QLatin1String("night"))
        return build_(QxColors::night());
    return light();
}

// A style with its own palette overrides the mode: "night" with ThemeMode::light is still night.
// For "basic" or an unknown style the mode decides, and systemIsDark counts only for
// ThemeMode::system, so "basic" with system and true gives dark.
const QxTheme& QxTheme::forSettings(const QString& style, ThemeMode mode, bool systemIsDark)
{
    if (style != QLatin1String("basic") && SettingsStore::isVisualStyle(style))
        return forStyle(style);
    switch (mode) {
    case ThemeMode::light: return light();
    case ThemeMode::dark: return dark();
    case ThemeMode::system: break;
    }
    return systemIsDark ? dark() : light();
}

// May be called again at any time; a root that already has this theme is left alone, which spares
// restyling the whole tree.
void QxTheme::apply(QWidget* root) const
{
    if (!root)
        return;
    // Has to be read before mark() overwrites the entry, or it would be true every time.
    const bool same = QxColors::markOf(root) == colors_;
    // Marked before the style sheet is set, so that whatever asks for colours during the restyling
    // already gets the new ones.
    QxColors::mark(root, *colors_);
    // The mark alone is not enough: if other code has replaced the root's style sheet since, the
    // theme is laid on again.
    if (same && root->styleSheet() == styleSheet_)
        return;
    // The style sheet first: replacing it puts back the palette it found, which must not win.
    root->setStyleSheet(styleSheet_);
    root->setPalette(palette_);
    // Painted elements read their colours at paint time; one repaint brings them over.
    root->update();
    // findChildren() goes down through all levels and also reaches dialogs parented below the
    // root. Those are windows of their own, which the root's update does not cover. update() only
    // schedules painting, so repeated calls are merged.
    for (QWidget* w : root->findChildren<QWidget*>())
        w->update();
}

// Asks the probe first and falls back to the application's palette when there is no probe or it
// has no answer. apply() sets the palette of its root only, so the themes laid on by it do not
// disturb this reading.
bool QxTheme::systemIsDark()
{
    if (const auto& probe = darkProbe()) {
        if (const auto answer = probe())
            return *answer;
    }
    // Without a GUI application there is no palette to judge, so the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Lightness is the mean of the largest and smallest colour component, 0 to 255. A window
    // colour of #0C1220 gives (32 + 12) / 2 = 22 and counts as dark; #EDF1F7 gives 242 and counts
    // as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// An empty function takes the probe away again. Nothing is repainted here: the new answer shows
// only when systemIsDark() is next asked and a theme applied.
void QxTheme::setSystemDarkProbe(std::function<std::optional<bool>()> probe) { darkProbe() = std::move(probe); }

// Changes a dynamic property that style sheet rules select on, such as qxTone or qxSelected. Only
// this widget is restyled: a snack bar and its text label each match on their own qxTone, so each
// needs its own call. The widget must not be null.
void restyle(QWidget* widget, const char* property, const QVariant& value)
{
    // Polishing is costly, so an unchanged value ends here; a property never set reads as an
    // invalid QVariant.
    if (widget->property(property) == value)
        return;
    widget->setProperty(property, value);
    // Qt does not match the rules again when a dynamic property changes. Taking the style off and
    // putting it on makes it do so; without this pair the widget would keep its old look. The
    // property has to be set before, since polish() reads it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace qx
