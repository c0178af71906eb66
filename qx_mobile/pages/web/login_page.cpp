#include "qx_mobile/pages/web/login_page.h"

#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx::web {

namespace {

// The instrument icon above the title, in the accent colour.
class InstrumentIcon final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return { 56, 56 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        qx_icons::paint(p, QxIcon::instrument, QRectF(rect()), QxColors::of(this).primary);
    }
};

constexpr LabelLook kCaption { .role = "fieldLabel" };

} // namespace

LoginPage::LoginPage(ActiveSession* session, AppController* controller, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , controller_(controller)
{
    setObjectName(QStringLiteral("loginPage"));
    QWidget* body = scrollingBody(this);
    auto* centre = new QHBoxLayout(body);
    auto* panel = new QWidget(body);
    panel->setMaximumWidth(380);
    centre->addStretch(1);
    centre->addWidget(panel, 4);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(10);
    column->addStretch(1);
    buildHeading(column, panel);
    buildFields(column, panel);
    buildButton(column, panel);
    buildFooter(column, panel);
    column->addStretch(2);
    refresh();
}

// The icon, the title and the instrument the login is for.
void LoginPage::buildHeading(QVBoxLayout* column, QWidget* panel)
{
    auto* icon = new InstrumentIcon(panel);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("QX2"), panel);
    title->setProperty("qxRole", QStringLiteral("topBarTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* target = new QLabel(QStringLiteral("连接 ")
            + (session_ && session_->profile() ? session_->profile()->displaySubtitle() : QString()),
        panel);
    target->setProperty("qxRole", QStringLiteral("hint"));
    target->setTextFormat(Qt::PlainText);
    target->setAlignment(Qt::AlignHCenter);
    column->addWidget(target);
}

// User name and password, then the reason the last login failed.
void LoginPage::buildFields(QVBoxLayout* column, QWidget* panel)
{
    column->addWidget(makeLabel(QStringLiteral("用户名"), kCaption, panel));
    user_ = new QLineEdit(panel);
    if (session_ && session_->profile())
        user_->setText(session_->profile()->username);
    column->addWidget(user_);
    column->addWidget(makeLabel(QStringLiteral("口令"), kCaption, panel));
    password_ = new QLineEdit(panel);
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    column->addWidget(password_);
    connect(user_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, this, &LoginPage::submit);

    error_ = new QLabel(panel);
    error_->setObjectName(QStringLiteral("loginError"));
    error_->setProperty("qxRole", QStringLiteral("errorBox"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    error_->hide();
    column->addWidget(error_);
}

// The button and its spinner share one place, so the layout does not jump.
void LoginPage::buildButton(QVBoxLayout* column, QWidget* panel)
{
    auto* buttonBox = new QWidget(panel);
    auto* stack = new QStackedLayout(buttonBox);
    stack->setStackingMode(QStackedLayout::StackAll);
    login_ = new QPushButton(QStringLiteral("登录"), buttonBox);
    login_->setProperty("qxKind", QStringLiteral("filled"));
    login_->setCursor(Qt::PointingHandCursor);
    connect(login_, &QPushButton::clicked, this, &LoginPage::submit);
    spinner_ = new ProgressRing(buttonBox);
    spinner_->setFixedSize(20, 20);
    auto* spinnerBox = new QWidget(buttonBox);
    spinnerBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
    stack->addWidget(login_);
    stack->addWidget(spinnerBox);
    column->addWidget(buttonBox);
}

// The factory account, and the way back to the device list.
void LoginPage::buildFooter(QVBoxLayout* column, QWidget* panel)
{
    const QString password
        = session_ ? session_->settings().factoryPassword() : SettingsStore::defaultFactoryPassword();
    hint_ = new QLabel(QStringLiteral("出厂账号 debian，出厂口令 ") + password, panel);
    hint_->setProperty("qxRole", QStringLiteral("hint"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint_);

    switch_ = new QPushButton(QStringLiteral("换设备"), panel);
    switch_->setProperty("qxKind", QStringLiteral("text"));
    switch_->setCursor(Qt::PointingHandCursor);
    connect(switch_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->disconnect();
    });
    column->addWidget(switch_, 0, Qt::AlignHCenter);
}

void LoginPage::submit()
{
    if (busy_ || !session_)
        return;
    busy_ = true;
    error_->clear();
    refresh();
    QPointer<LoginPage> self(this);
    QPointer<ActiveSession> session = session_;
    session_->login(user_->text().trimmed(), password_->text(), [self, session] {
        if (!self || !session || session->phase() == SessionPhase::ready)
            return;
        self->busy_ = false;
        self->error_->setText(session->errorText().value_or(QStringLiteral("登录失败，请检查账号口令")));
        self->refresh();
    });
}

void LoginPage::refresh()
{
    login_->setEnabled(!busy_);
    login_->setText(busy_ ? QString() : QStringLiteral("登录"));
    spinner_->setVisible(busy_);
    error_->setVisible(!error_->text().isEmpty());
}

} // namespace qx::web
