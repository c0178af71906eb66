#pragma once
// A page's main content with a full-screen button: the slot shows the content inline and opens
// a second copy of it on a full-screen page; both follow the same change source.
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/listenable.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace qx {

class FrameCoalescer;
class HelpButton;

// The property a content widget sets to the colour it paints behind itself, when that is not the theme's.
inline constexpr char kBackdropProperty[] = "qxBackdrop";

enum class FullscreenFit { hug, fill, flex, plain };

// Makes the content; fullscreen tells which copy it is.
using ContentBuilder = std::function<QWidget*(bool fullscreen)>;
// Brings an existing copy up to date on a notification. Without one, the copy is built anew.
using ContentRefresher = std::function<void(QWidget* content, bool fullscreen)>;

class FullscreenButton : public IconButton {
    Q_OBJECT
public:
    explicit FullscreenButton(std::function<void()> onTap, QWidget* parent = nullptr);
    // A button that opens the nearest plain slot around it, and draws nothing outside one.
    static FullscreenButton* nearest(QWidget* parent = nullptr);
    bool hasAction() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    std::function<void()> onTap_;
    bool nearest_ = false;
};

// Offers the open action of a plain slot to everything inside it.
class FullscreenOpen : public QWidget {
    Q_OBJECT
public:
    FullscreenOpen(QWidget* child, std::function<void()> open, QWidget* parent = nullptr);
    // The open action of the nearest FullscreenOpen above the place, or none.
    static std::function<void()> maybeOf(const QWidget* place);
    const std::function<void()>& open() const { return open_; }

private:
    std::function<void()> open_;
};

// The 28 × 28 place in a list header for the button that opens the list's full-screen page;
// it stays empty where no plain full-screen slot lies above it, so the header keeps its layout.
class IndexFullscreenButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexFullscreenButton(QWidget* parent = nullptr);
    bool hasAction() const;
};

// Keeps one copy of the content: builds it, refreshes it once per frame after notifications.
class ContentHost : public QObject {
    Q_OBJECT
public:
    ContentHost(QWidget* owner, ContentBuilder builder, bool fullscreen);
    QWidget* content() const { return content_; }
    // What the builder made, or null while the blank stand-in for a build that gave nothing is shown.
    QWidget* built() const { return built_ ? content_.data() : nullptr; }
    // The refresher is given built().
    void listen(const Listenable& source, ContentRefresher refresher);
    int refreshes() const { return refreshes_; }

signals:
    // The copy was built anew and replaces the given widget.
    void replaced(QWidget* before, QWidget* after);

private:
    void refresh();
    ContentBuilder builder_;
    ContentRefresher refresher_;
    bool fullscreen_;
    QPointer<QWidget> content_;
    bool built_ = false;
    FrameCoalescer* frame_;
    int refreshes_ = 0;
};

class FullscreenPage;

class FullscreenSlot : public QWidget {
    Q_OBJECT
public:
    FullscreenSlot(const QString& title, FullscreenFit fit, ContentBuilder builder, QWidget* parent = nullptr);

    // The content (both copies) follows this source.
    void setListenable(Listenable source, ContentRefresher refresher = {});
    // Shown beside the full-screen button (not with fit plain).
    void setHelp(HelpButton* help);

    QString title() const { return title_; }
    FullscreenFit fit() const { return fit_; }
    QWidget* content() const { return host_->content(); }
    QWidget* built() const { return host_->built(); }
    FullscreenButton* button() const { return button_; }
    // The full-screen page while it is open.
    FullscreenPage* fullscreenPage() const;

    void openFullscreen();

private:
    void place(QWidget* content);
    QString title_;
    FullscreenFit fit_;
    ContentBuilder builder_;
    Listenable source_;
    ContentRefresher refresher_;
    ContentHost* host_;
    QWidget* row_ = nullptr;
    FullscreenButton* button_ = nullptr;
    FullscreenOpen* open_ = nullptr;
    QPointer<FullscreenPage> page_;
};

// The full-screen copy: a 44-high bar with the "复原" button and the content below.
class FullscreenPage : public QWidget {
    Q_OBJECT
public:
    FullscreenPage(const QString& title, const Listenable& source, ContentBuilder builder, ContentRefresher refresher);
    QWidget* content() const { return host_->content(); }
    QWidget* built() const { return host_->built(); }
    IconButton* restoreButton() const { return restore_; }

private:
    ContentHost* host_;
    IconButton* restore_;
};

// A slot whose content is one type: the builder makes a T, the refresher and content() hand back a T,
// so no caller casts the content back.
template <class T> class TypedSlot : public FullscreenSlot {
public:
    using Builder = std::function<T*(bool fullscreen)>;
    using Refresher = std::function<void(T* content, bool fullscreen)>;

    TypedSlot(const QString& title, FullscreenFit fit, Builder builder, QWidget* parent = nullptr)
        : FullscreenSlot(
            title, fit, [b = std::move(builder)](bool fullscreen) -> QWidget* { return b(fullscreen); }, parent)
    { }

    void setListenable(Listenable source, Refresher refresher = {})
    {
        ContentRefresher untyped;
        if (refresher)
            untyped = [r = std::move(refresher)](QWidget* c, bool fullscreen) { r(of(c), fullscreen); };
        FullscreenSlot::setListenable(std::move(source), std::move(untyped));
    }

    // The inline copy; null while a build gave nothing.
    T* content() const { return of(built()); }
    // The full-screen copy while its page is open.
    T* fullscreenContent() const
    {
        const FullscreenPage* page = fullscreenPage();
        return page ? of(page->built()) : nullptr;
    }

private:
    // Every host of this slot holds only what its builder made, which is a T.
    static T* of(QWidget* built) { return static_cast<T*>(built); }
};

} // namespace qx
