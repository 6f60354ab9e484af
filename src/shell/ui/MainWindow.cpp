/*
 * Provides the application's main window: a tab bar above an MDI area, where each tab's data holds
 * the QMdiSubWindow it mirrors. OpenChildTab, syncTabPage, onTabChanged and removeTabFor keep tabs
 * and windows in step in both directions. Menu actions pass an optional administrator check before
 * their slot runs. A seven-panel status bar shows state, SMS details, the date and the operator. A
 * polling timer locks the window after idle time, and a confirmed close runs the exit steps on a
 * background thread before the application exits.
 */
#include "shell/ui/MainWindow.h"

#include "catalogues/ui/CategoryTreeDialog.h"
#include "catalogues/ui/CustomerListWindow.h"
#include "catalogues/ui/RoomListWindow.h"
#include "catalogues/ui/SimpleCatalogueDialog.h"
#include "catalogues/ui/StaffListWindow.h"
#include "imports/ui/ImportWizard.h"
#include "maintenance/ui/MaintenanceCommands.h"
#include "operators/CurrentOperator.h"
#include "operators/IdleMonitor.h"
#include "operators/ui/ChangePasswordDialog.h"
#include "operators/ui/LoginDialog.h"
#include "operators/ui/RequireAdministrator.h"
#include "printing/ui/PrintStyleWindow.h"
#include "receipts/ui/ReceiptEntryWindow.h"
#include "receipts/ui/SystemSettingsDialog.h"
#include "reports/ui/BillQueryWindow.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/LineListWindow.h"
#include "reports/ui/LogViewers.h"
#include "reports/ui/SummaryWindow.h"
#include "shell/ExitSequence.h"
#include "shell/LunarDate.h"
#include "shell/SntpClient.h"
#include "shell/WindowGeometry.h"
#include "shell/ui/CompanyDialog.h"
#include "shell/ui/MyConfigDialog.h"
#include "shell/ui/UpgradeDialog.h"
#include "sms/SmsSender.h"
#include "sms/ui/SmsConfigDialog.h"
#include "sms/ui/SmsListWindow.h"
#include "sms/ui/SmsSendDialog.h"
#include "store/BackgroundWork.h"
#include "store/CompanyInfo.h"
#include "store/ErrorLog.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"
#include "widgets/Messages.h"
#include "widgets/WaitWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qelvo {

namespace {
// The receipt entry tab is the one child without padding or close button; closeActiveChild and
// placeCloseButton recognise it by this tab text.
const QString kEntryCaption = QStringLiteral("单据录入");
// Appended to every other tab's text so that the close button, placed over the tab's right end,
// does not cover the caption.
const QString kTabPadding = QStringLiteral("      ");
constexpr int kMinWidth = 835;
constexpr int kMinHeight = 500;
// Share of the window width for each of the seven status panels, in panel order; the shares add up
// to 1.
constexpr double kPanelWidths[] = {0.05, 0.1, 0.3, 0.1, 0.25, 0.1, 0.1};
} // namespace

MainWindow::MainWindow(TShareDM1 &dm, QWidget *parent)
    : QMainWindow(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("TForm_Main"));
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(Settings().caption());

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(central);
    m_tabs->setObjectName(QStringLiteral("PageControlEx"));
    m_tabs->setMovable(true);
    m_tabs->setExpanding(false);
    m_tabs->setDocumentMode(true);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab:selected{color:#0033cc;font-weight:bold;}"));
    // The filter turns a double click on the tab bar into closing the current child.
    m_tabs->installEventFilter(this);
    m_mdi = new QMdiArea(central);
    m_mdi->setViewMode(QMdiArea::SubWindowView);
    layout->addWidget(m_tabs);
    layout->addWidget(m_mdi, 1);
    setCentralWidget(central);

    // A child of the tab bar, so placeCloseButton can move it in tab coordinates; it stays hidden
    // until a closable tab is current.
    m_closeButton = new QToolButton(m_tabs);
    m_closeButton->setObjectName(QStringLiteral("SpdClose"));
    m_closeButton->setText(QStringLiteral("X"));
    m_closeButton->setToolTip(QStringLiteral("关闭当前窗体"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton{color:grey;border:none;}"
                                                "QToolButton:hover{color:red;}"));
    m_closeButton->setFixedSize(16, 16);
    m_closeButton->hide();
    connect(m_closeButton, &QToolButton::clicked, this, &MainWindow::closeActiveChild);

    connect(m_tabs, &QTabBar::currentChanged, this, &MainWindow::onTabChanged);
    connect(m_tabs, &QTabBar::tabMoved, this, [this] { placeCloseButton(); });
    // Activation on the MDI side selects the matching tab, and a tab change activates the matching
    // window in onTabChanged.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::syncTabPage);

    // setUpSms must run first: buildStatusBar calls applySettings, which configures m_sms.
    setUpSms();
    buildMenus();
    buildStatusBar();

    // The idle monitor and both timers exist from here on, but the timers start only in
    // startUpWork, after the first show.
    m_idle = new IdleMonitor(this);
    m_idle->install();
    m_lockTimer = new QTimer(this);
    m_lockTimer->setObjectName(QStringLiteral("LockTM"));
    // Polls every ten seconds, so a lock can come up to ten seconds after the idle limit is
    // reached.
    m_lockTimer->setInterval(10000);
    connect(m_lockTimer, &QTimer::timeout, this, &MainWindow::checkIdle);

    m_clockTimer = new QTimer(this);
    // Refreshes the date panel once a minute, so the date changes at most a minute after midnight.
    m_clockTimer->setInterval(60 * 1000);
    connect(m_clockTimer, &QTimer::timeout, this, &MainWindow::updateToday);
}

MainWindow::~MainWindow()
{
    // The tab bar and the MDI area outlive this destructor (they go with the QWidget base),
    // and closing their child windows then still emits activation and tab signals: cut
    // them off here so that no slot runs on a half-destroyed window.
    m_mdi->disconnect(this);
    m_tabs->disconnect(this);
    m_sms->stop();
    // Each frame's destroyed connection to removeTabFor has the tab bar as context; cutting it
    // keeps that slot from running while the frames are deleted.
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        sub->disconnect(m_tabs);
}

// Example: "单据录入" stays as it is, while "房间目录" gets six spaces appended.
QString MainWindow::tabCaption(const QString &caption)
{
    return caption == kEntryCaption ? caption : caption + kTabPadding;
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    // Wraps a member slot in a QAction. With admin set, the slot runs only after
    // RequireAdministrator passes, and askAdmin is passed on to it. The action is returned so
    // callers can add shortcuts, tips or toolbar entries.
    auto add = [this](QMenu *menu, const QString &text, void (MainWindow::*slot)(), bool admin = false,
                      bool askAdmin = false) {
        QAction *action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, slot, admin, askAdmin] {
            if (admin && !RequireAdministrator(this, askAdmin))
                return;
            (this->*slot)();
        });
        return action;
    };

    QMenu *system = bar->addMenu(QStringLiteral("系统(&S)"));
    add(system, QStringLiteral("公司信息"), &MainWindow::openCompanyInfo, true, true);
    add(system, QStringLiteral("系统设置"), &MainWindow::openSystemSettings, true);
    system->addSeparator();
    add(system, QStringLiteral("更改登陆密码"), &MainWindow::openChangePassword);
    add(system, QStringLiteral("更换操作员"), &MainWindow::switchOperator);
    QAction *lock = add(system, QStringLiteral("离开锁定"), &MainWindow::leaveLock);
    // An application-wide shortcut, so F12 locks from any window of the program; leaveLock ignores
    // it while a lock dialog is already open.
    lock->setShortcut(QKeySequence(Qt::Key_F12));
    lock->setShortcutContext(Qt::ApplicationShortcut);
    QAction *sysLog = system->addAction(QStringLiteral("系统日志"));
    // Not built with add because the caption and factory are given inline; the administrator check
    // is made here instead.
    connect(sysLog, &QAction::triggered, this, [this] {
        if (RequireAdministrator(this))
            OpenChildTab(QStringLiteral("系统日志"), [this] { return new SysLogWindow(m_dm); });
    });
    InstallMaintenance(this, system, m_dm);
    add(system, QStringLiteral("数据导入"), &MainWindow::openDataImport, true);
    system->addSeparator();
    QAction *exitAction = system->addAction(QStringLiteral("退出系统"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu *base = bar->addMenu(QStringLiteral("基础数据(&J)"));
    add(base, QStringLiteral("收费单位"), &MainWindow::openUnits);
    add(base, QStringLiteral("房间分类"), &MainWindow::openRoomCategories);
    add(base, QStringLiteral("房间目录"), &MainWindow::openRooms);
    add(base, QStringLiteral("客户分类"), &MainWindow::openCustomerCategories);
    add(base, QStringLiteral("客户目录"), &MainWindow::openCustomers);
    add(base, QStringLiteral("收款方式"), &MainWindow::openPaymentMethods);
    add(base, QStringLiteral("收据备注"), &MainWindow::openRemarks);
    base->addSeparator();
    add(base, QStringLiteral("员工目录"), &MainWindow::openStaffList);

    QMenu *business = bar->addMenu(QStringLiteral("业务(&Y)"));
    QAction *entry = add(business, QStringLiteral("单据录入"), &MainWindow::openReceiptEntry);
    QAction *billQuery = business->addAction(QStringLiteral("单据查询"));
    billQuery->setToolTip(QStringLiteral("打印、修改、复制、删除单据"));
    connect(billQuery, &QAction::triggered, this, [this] {
        OpenChildTab(QStringLiteral("单据查询"), [this] {
            return new BillQueryWindow(m_dm,
                                       [this](qint64 saleid, bool withoutLines) { copyReceipt(saleid, withoutLines); });
        });
    });

    // Reconciliation: totals by a key, and the lines one by one.
    QAction *summary = business->addAction(QStringLiteral("单据汇总"));
    summary->setToolTip(QStringLiteral("对账汇总"));
    connect(summary, &QAction::triggered, this,
            [this] { OpenChildTab(QStringLiteral("单据汇总"), [this] { return new SummaryWindow(m_dm); }); });
    QAction *lineList = business->addAction(QStringLiteral("单据明细"));
    lineList->setToolTip(QStringLiteral("对账明细"));
    connect(lineList, &QAction::triggered, this,
            [this] { OpenChildTab(QStringLiteral("单据明细"), [this] { return new LineListWindow(m_dm); }); });

    QMenu *tools = bar->addMenu(QStringLiteral("工具(&G)"));
    add(tools, QStringLiteral("我的设置"), &MainWindow::openMyConfig);
    QAction *printStyles = add(tools, QStringLiteral("打印配置"), &MainWindow::openPrintStyles);
    QAction *columns = add(tools, QStringLiteral("表格列配置"), &MainWindow::openGridColumns, true);
    columns->setToolTip(QStringLiteral("自定义单据录入中表格显示明细，如列宽、列名、排序等等"));
    add(tools, QStringLiteral("短信参数设置"), &MainWindow::openSmsConfig, true);
    add(tools, QStringLiteral("发送短信"), &MainWindow::openSmsSend);
    add(tools, QStringLiteral("短信查询"), &MainWindow::openSmsList);
    add(tools, QStringLiteral("查询余额"), &MainWindow::queryBalance);
    tools->addSeparator();
    QAction *sync = add(tools, QStringLiteral("同步标准时间"), &MainWindow::syncClock);
    sync->setToolTip(QStringLiteral("此功能需连接上互联网"));
    sync->setStatusTip(QStringLiteral("此功能需连接上互联网"));
    add(tools, QStringLiteral("安装目录"), &MainWindow::openInstallFolder);
    add(tools, QStringLiteral("计算器"), &MainWindow::openCalculator);

    QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)"));
    QAction *upgrade = add(help, QStringLiteral("在线升级"), &MainWindow::checkForUpgrade);
    upgrade->setToolTip(QStringLiteral("免费升级到最新版本"));
    add(help, QStringLiteral("官方网站"), &MainWindow::openWebSite);
    add(help, QStringLiteral("自述文件"), &MainWindow::openReadme);
    add(help, QStringLiteral("升级日志"), &MainWindow::openReleaseNotes);
    help->addSeparator();
    add(help, QStringLiteral("关于..."), &MainWindow::showAbout);

    QToolBar *toolBar = addToolBar(QStringLiteral("ToolBar1"));
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction *entryButton = toolBar->addAction(QStringLiteral("   单据录入   "));
    // The toolbar gets its own action with padded text that triggers the menu action. The other
    // toolbar entries share the menu's QAction, including its administrator check.
    connect(entryButton, &QAction::triggered, entry, &QAction::trigger);
    toolBar->addAction(billQuery);
    toolBar->addAction(summary);
    toolBar->addAction(lineList);
    toolBar->addAction(printStyles);
    toolBar->addAction(columns);
    toolBar->addAction(upgrade);
    toolBar->addAction(exitAction);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    // Panels by index: 0 state, 1 SMS state, 2 gateway, 3 balance, 4 date, 5 operator name, 6
    // operator type. The other methods address them by these numbers.
    for (int i = 0; i < 7; ++i) {
        auto *label = new QLabel(this);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        m_panels << label;
        bar->addWidget(label);
    }
    m_panels[0]->setText(QStringLiteral("就绪"));
    // Fills panels 1..3 and the window title from the settings held in memory; startUpWork reloads
    // the settings from the database later.
    applySettings();
    updateToday();
    refreshOperatorPanels();
    layoutStatusPanels();
}

void MainWindow::layoutStatusPanels()
{
    // Each panel has its share of the window, but never less than its text; what a long text
    // takes beyond its share comes out of the panels with room to spare.
    const int width = this->width();
    QList<int> widths;
    QList<int> needs;
    int excess = 0;
    for (int i = 0; i < m_panels.size(); ++i) {
        const QLabel *panel = m_panels[i];
        // share is the window fraction less 4 px, at least 20 px; need is the text width plus the
        // frame and 8 px. Example at width 1000: panel 4 gets 246 px, so a date text needing 300
        // px sets its width to 300 and the excess to 54.
        const int share = qMax(20, int(width * kPanelWidths[i]) - 4);
        const int need = panel->fontMetrics().horizontalAdvance(panel->text()) + 2 * panel->frameWidth() + 8;
        widths << qMax(share, need);
        needs << need;
        excess += qMax(0, need - share);
    }
    // Takes the excess back from the panels in order, each giving only what it holds beyond its
    // need. Continuing the example, panels 0, 1 and 2 with needs 40, 60 and 100 give back 6, 36
    // and 12, and the excess reaches 0.
    for (int i = 0; i < m_panels.size() && excess > 0; ++i) {
        const int spare = qMin(excess, widths[i] - needs[i]);
        if (spare > 0) {
            widths[i] -= spare;
            excess -= spare;
        }
    }
    // A window too narrow for every text cuts the widest panel; its whole text is in its tip.
    if (excess > 0) {
        // The cut is floored at 20 px, so the panels can still add up to more than the window.
        const auto widest = std::max_element(widths.begin(), widths.end());
        *widest = qMax(20, *widest - excess);
    }
    for (int i = 0; i < m_panels.size(); ++i) {
        m_panels[i]->setFixedWidth(widths[i]);
        // A tip is set on a panel narrower than its text and cleared on every other panel.
        m_panels[i]->setToolTip(widths[i] < needs[i] ? m_panels[i]->text() : QString());
    }
}

QString MainWindow::statusText(int panel) const
{
    // A panel number out of range gives an empty string.
    return panel >= 0 && panel < m_panels.size() ? m_panels[panel]->text() : QString();
}

void MainWindow::applySettings()
{
    const AppSettings &s = Settings();
    setWindowTitle(s.caption());
    const SmsStatus sms = SmsStatusFor(s);
    // Panels 1..3 are written only once all seven exist; the SMS engine is reconfigured in any
    // case.
    if (m_panels.size() == 7) {
        m_panels[1]->setText(sms.state);
        m_panels[2]->setText(sms.gateway);
        m_panels[3]->setText(sms.balance);
    }
    m_sms->configure(SmsEngineConfig::fromSettings(s));
}

void MainWindow::reloadSettings()
{
    // A SettingsError from loading is shown, and the settings already in memory are applied
    // anyway.
    try {
        RunOrShowDbError(this, [this] { LoadSettings(m_dm, Settings()); });
    } catch (const SettingsError &e) {
        ShowError(e.message(), this);
    }
    applySettings();
}

void MainWindow::refreshOperatorPanels()
{
    m_panels[5]->setText(QStringLiteral("姓名：") + CurrentOperator().name);
    m_panels[6]->setText(QStringLiteral("类型：") + CurrentOperator().type);
    // New operator texts change the needed widths, so the panels are laid out again.
    layoutStatusPanels();
}

void MainWindow::updateToday()
{
    m_panels[4]->setText(TodayStatusText(QDate::currentDate()));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Both the panel shares and the close button's position depend on the current size.
    layoutStatusPanels();
    placeCloseButton();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // A zero timer defers the work until the window has been shown and painted; m_shownOnce
        // stops later show events from repeating it.
        QTimer::singleShot(0, this, &MainWindow::startUpWork);
    }
}

void MainWindow::startUpWork()
{
    // Runs once: company info, then settings and the panels that depend on them, then the receipt
    // entry tab, which becomes the first tab. A failure to start SMS is only logged. The idle
    // count restarts from now before the lock timer runs.
    RunOrShowDbError(this, [this] { LoadCompanyInfo(m_dm); });
    reloadSettings();
    updateToday();
    refreshOperatorPanels();
    openReceiptEntry();
    RunOrLogDbError(QStringLiteral("SMS"), [this] { m_sms->start(m_dm.source()); });
    m_idle->touch();
    m_lockTimer->start();
    m_clockTimer->start();
}

QWidget *MainWindow::childByCaption(const QString &caption) const
{
    // Matches the child widget's title, which OpenChildTab sets to the caption; nullptr when none
    // matches.
    for (QMdiSubWindow *w : m_mdi->subWindowList()) {
        if (w->widget() && w->widget()->windowTitle() == caption)
            return w->widget();
    }
    return nullptr;
}

QWidget *MainWindow::OpenChildTab(const QString &caption, const ChildFactory &create, bool maximized)
{
    // One window per caption: an existing one is brought forward, maximised if it was minimised or
    // if maximising is asked for, instead of opening a second.
    for (QMdiSubWindow *w : m_mdi->subWindowList()) {
        if (w->widget() && w->widget()->windowTitle() == caption) {
            if (w->isMinimized() || maximized)
                w->showMaximized();
            m_mdi->setActiveSubWindow(w);
            syncTabPage(w);
            return w->widget();
        }
    }
    QWidget *child = create();
    // A null result from the factory adds no frame and no tab.
    if (!child)
        return nullptr;
    child->setWindowTitle(caption);
    QMdiSubWindow *sub = m_mdi->addSubWindow(child);
    // With WA_DeleteOnClose, closing the frame deletes it, and its destroyed signal then removes
    // its tab.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(caption);
    // A child that deletes itself takes its frame (and so its tab) along.
    connect(child, &QObject::destroyed, sub, &QObject::deleteLater);
    // The tab bar as context: on shutdown it goes before the frames do.
    connect(sub, &QObject::destroyed, m_tabs, [this, sub] { removeTabFor(sub); });
    const int index = m_tabs->addTab(tabCaption(caption));
    // The tab stores the frame pointer. Tabs can be dragged into a new order, so they are found by
    // this data, never by index.
    m_tabs->setTabData(index, QVariant::fromValue(static_cast<QObject *>(sub)));
    if (maximized)
        sub->showMaximized();
    else
        sub->show();
    m_mdi->setActiveSubWindow(sub);
    syncTabPage(sub);
    return child;
}

void MainWindow::syncTabPage(QMdiSubWindow *window)
{
    if (!window)
        return;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabData(i).value<QObject *>() == window) {
            // setCurrentIndex emits currentChanged; onTabChanged then finds this window already
            // active and does not activate it again, so the two handlers never loop.
            if (m_tabs->currentIndex() != i)
                m_tabs->setCurrentIndex(i);
            break;
        }
    }
    placeCloseButton();
}

void MainWindow::removeTabFor(QMdiSubWindow *window)
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        // Only the pointer value is compared, so this works while the frame is being destroyed.
        if (m_tabs->tabData(i).value<QObject *>() == window) {
            m_tabs->removeTab(i);
            break;
        }
    }
    placeCloseButton();
}

void MainWindow::onTabChanged(int index)
{
    // The index is -1 once the last tab is gone; then only the close button is updated, and it is
    // hidden.
    if (index >= 0) {
        auto *sub = qobject_cast<QMdiSubWindow *>(m_tabs->tabData(index).value<QObject *>());
        if (sub && m_mdi->activeSubWindow() != sub) {
            // Updates are held while a minimised window is maximised and activated, so the switch
            // is painted once.
            setUpdatesEnabled(false);
            if (sub->isMinimized())
                sub->showMaximized();
            m_mdi->setActiveSubWindow(sub);
            setUpdatesEnabled(true);
        }
    }
    placeCloseButton();
}

void MainWindow::placeCloseButton()
{
    const int index = m_tabs->currentIndex();
    if (index < 0 || m_tabs->tabText(index) == kEntryCaption) {
        m_closeButton->hide();
        return;
    }
    const QRect r = m_tabs->tabRect(index);
    // Places the 16 px button near the tab's right edge, roughly centred vertically: for a tab 30
    // px high starting at 0, its top is at 0 + 2 + (30 - 20) / 2 = 7.
    m_closeButton->move(r.right() - 19, r.top() + 2 + (r.height() - 20) / 2);
    m_closeButton->show();
    m_closeButton->raise();
}

void MainWindow::closeActiveChild()
{
    const int index = m_tabs->currentIndex();
    if (index < 0 || m_tabs->tabText(index) == kEntryCaption)
        return;
    // The child can refuse the close; otherwise the frame is deleted and its tab removed through
    // the destroyed connection.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(m_tabs->tabData(index).value<QObject *>()))
        sub->close();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Any double click on the tab bar is consumed and closes the current child, with the same
    // exception for the entry tab.
    if (watched == m_tabs && event->type() == QEvent::MouseButtonDblClick) {
        closeActiveChild();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::checkIdle()
{
    // m_locking is true while the lock dialog runs its own event loop, so a timer tick then cannot
    // open a second dialog.
    if (m_locking)
        return;
    if (IdleMonitor::shouldLock(CurrentOperator().idleMinutes, m_idle->idleSeconds()))
        leaveLock();
}

void MainWindow::switchOperator()
{
    // The timer stops during the modal dialog so it cannot lock over it. The geometry is saved
    // under the outgoing operator before the dialog can change CurrentOperator.
    m_lockTimer->stop();
    saveOperatorGeometry();
    LoginDialog dialog(m_dm, LoginMode::SwitchOperator, this);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The idle count restarts when the dialog ends, whether or not the switch succeeded; the
    // panels and geometry change only on success.
    m_idle->touch();
    m_lockTimer->start();
    if (ok) {
        refreshOperatorPanels();
        restoreOperatorGeometry();
    }
}

void MainWindow::leaveLock()
{
    if (m_locking)
        return;
    // Also guards against F12 pressed while the lock dialog is open.
    m_locking = true;
    m_lockTimer->stop();
    LoginDialog dialog(m_dm, LoginMode::LeaveLock, this);
    const bool ok = dialog.exec() == QDialog::Accepted;
    m_locking = false;
    if (dialog.quitRequested()) {
        // Ends at once: no exit backup, no question.
        m_exiting = true;
        QApplication::exit(0);
        return;
    }
    if (ok) {
        m_idle->touch();
        m_lockTimer->start();
        // Only a successful unlock restarts the timer and reloads the settings from the database.
        reloadSettings();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Set by startExitSequence and by a quit from the lock dialog; the close then goes through
    // unquestioned.
    if (m_exiting) {
        event->accept();
        return;
    }
    // The window never closes here; the exit thread ends the program.
    event->ignore();
    m_lockTimer->stop();
    auto *entry = qobject_cast<ReceiptEntryWindow *>(childByCaption(kEntryCaption));
    // An unsaved receipt can stop the exit. Every path that stays in the program restarts the lock
    // timer stopped above.
    if (entry && !entry->confirmDiscard()) {
        m_lockTimer->start();
        return;
    }
    if (!AskYesNo(QStringLiteral("是否确定退出系统？"), this)) {
        m_lockTimer->start();
        return;
    }
    startExitSequence();
}

void MainWindow::startExitSequence()
{
    saveOperatorGeometry();
    m_exiting = true;
    // Disabling the window blocks input while the steps run; the wait window tells the operator
    // why.
    setEnabled(false);
    ShowWaitWindow(this, QStringLiteral("正在备份数据，请稍候......"));
    // The steps (the exit backup among them) run off the GUI thread; their end is handled only
    // while the window still exists.
    const auto finish = [this] {
        HideWaitWindow(this);
        // exitFinished is emitted before the event loop is told to exit.
        Q_EMIT exitFinished();
        QApplication::exit(0);
    };
    // A step that failed is logged; the program still ends.
    RunInBackground(
        this, [] { RunExitSteps(); }, finish,
        [finish](const std::exception_ptr &error) {
            LogException(error);
            finish();
        });
}

void MainWindow::openCompanyInfo()
{
    CompanyDialog dialog(m_dm, CompanyDialog::Mode::Menu, this);
    dialog.exec();
    // Company info is reloaded only when the dialog stored a record.
    if (dialog.saved())
        RunOrShowDbError(this, [this] { LoadCompanyInfo(m_dm); });
}

void MainWindow::openMyConfig()
{
    MyConfigDialog dialog(m_dm, this);
    dialog.exec();
}

void MainWindow::openChangePassword()
{
    ChangePasswordDialog dialog(m_dm, this);
    dialog.exec();
}

void MainWindow::openSystemSettings()
{
    // Settings are reloaded only when the dialog returns true.
    if (OpenSystemSettings(m_dm, this))
        reloadSettings();
}

void MainWindow::openGridColumns()
{
    OpenGridColumnDialog(m_dm, QStringLiteral("单据录入明细"), QStringLiteral("单据录入"), this);
}

void MainWindow::openUnits()
{
    OpenSimpleCatalogue(m_dm, CatalogueKind::Units, this);
}

void MainWindow::openPaymentMethods()
{
    OpenSimpleCatalogue(m_dm, CatalogueKind::PaymentMethods, this);
}

void MainWindow::openRemarks()
{
    OpenSimpleCatalogue(m_dm, CatalogueKind::Remarks, this);
}

void MainWindow::openRoomCategories()
{
    OpenCategoryTree(m_dm, QStringLiteral("aa_goodstype"), QStringLiteral("goodstypeid"), QStringLiteral("房间分类"),
                     this);
}

void MainWindow::openCustomerCategories()
{
    OpenCategoryTree(m_dm, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"),
                     QStringLiteral("客户分类"), this);
}

void MainWindow::openReceiptEntry()
{
    OpenChildTab(kEntryCaption, [this] { return new ReceiptEntryWindow(m_dm); });
}

void MainWindow::copyReceipt(qint64 saleid, bool withoutLines)
{
    // Makes sure the entry tab exists and is active before the receipt is copied into it.
    openReceiptEntry();
    if (auto *entry = qobject_cast<ReceiptEntryWindow *>(childByCaption(kEntryCaption)))
        entry->copyReceipt(saleid, withoutLines);
}

void MainWindow::openPrintStyles()
{
    OpenPrintStyleWindow(m_dm, this);
}

void MainWindow::openRooms()
{
    OpenChildTab(QStringLiteral("房间目录"), [this] { return CreateRoomListWindow(m_dm); });
}

void MainWindow::openCustomers()
{
    OpenChildTab(QStringLiteral("客户目录"), [this] { return CreateCustomerListWindow(m_dm); });
}

void MainWindow::openStaffList()
{
    OpenChildTab(QStringLiteral("员工目录"), [this] { return new StaffListWindow(m_dm); });
}

void MainWindow::openDataImport()
{
    ImportWizard wizard(m_dm, ImportKind::Rooms, this);
    wizard.exec();
}

void MainWindow::syncClock()
{
    // Server and port come from the [Other] section of config.ini, with defaults when the keys are
    // absent.
    IniFile ini(ConfigIniPath());
    const QString host
        = ini.readString(QStringLiteral("Other"), QStringLiteral("SNTP_Host"), QStringLiteral("ntp.aliyun.com"));
    const int port = ini.readInt(QStringLiteral("Other"), QStringLiteral("SNTP_Port"), 123);
    ShowBusyHint(QStringLiteral("正在同步时间，请稍候......"));
    // SyncClock blocks for the name lookup and up to its default ten-second timeout, so it runs in
    // the background. The busy hint is hidden on both the result path and the exception path.
    RunInBackground(
        this, [host, port] { return SyncClock(host, quint16(port)); },
        [this](const ClockSyncResult &result) {
            HideBusyHint();
            ShowInfo(ClockSyncMessage(result), this);
        },
        [this](const std::exception_ptr &error) {
            HideBusyHint();
            // An exception becomes a result with measured false, so the message reads as a failed
            // sync followed by the logged text.
            ClockSyncResult failed;
            failed.error = LogException(error);
            ShowInfo(ClockSyncMessage(failed), this);
        });
}

void MainWindow::openCalculator()
{
    static const QStringList candidates{QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                        QStringLiteral("galculator"), QStringLiteral("mate-calc"),
                                        QStringLiteral("xcalc")};
    // Tries the candidates in order and stops at the first one that is found and starts.
    for (const QString &name : candidates) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return;
    }
    ShowInfo(QStringLiteral("未找到计算器程序，请先安装计算器（如 gnome-calculator）！"), this);
}

void MainWindow::openInstallFolder()
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ProgramFolder())))
        ShowInfo(QStringLiteral("无法打开目录：") + ProgramFolder(), this);
}

void MainWindow::openReadme()
{
    const QString path = ProgramPath(QStringLiteral("自述文件.txt"));
    // A missing file and a file the desktop cannot open give the same message.
    if (!QFile::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowInfo(QStringLiteral("无法打开文件：") + path, this);
}

void MainWindow::openWebSite()
{
    QDesktopServices::openUrl(QUrl(LoginDialog::kWebSite));
}

void MainWindow::checkForUpgrade()
{
    // Only the download page is opened; nothing installs over the running program, so closing
    // it still asks as always.
    RunUpgradeCheck(this);
}

void MainWindow::openReleaseNotes()
{
    OpenChildTab(QStringLiteral("升级日志"), [] { return new ReleaseNotesWindow; });
}

bool MainWindow::restoreOperatorGeometry()
{
    const QByteArray geometry = LoadWindowGeometry(CurrentOperator().name);
    // An operator with no saved geometry keeps the current window geometry; false tells the caller
    // that nothing was restored.
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

void MainWindow::saveOperatorGeometry() const
{
    // Nothing is saved while the current operator has no name.
    if (!CurrentOperator().name.isEmpty())
        SaveWindowGeometry(CurrentOperator().name, saveGeometry());
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, QStringLiteral("关于"),
                       QString::fromUtf8(kAppTitle) + QStringLiteral("\n\n版本：") + QString::fromUtf8(kVersionText)
                           + QStringLiteral("\n数据目录：") + ProgramFolder());
}

void MainWindow::setUpSms()
{
    m_sms = new SmsSender(this);
    // Registered as current so that the exit step below can reach the sender without holding this
    // window's pointer.
    SmsSender::setCurrent(m_sms);
    // The sender emits from its own thread; these run on the GUI thread as queued calls.
    connect(m_sms, &SmsSender::gatewayStatus, this, [this](const QString &text) {
        if (m_panels.size() == 7)
            m_panels[2]->setText(text);
    });
    connect(m_sms, &SmsSender::balanceStatus, this, [this](const QString &text) {
        if (m_panels.size() == 7)
            m_panels[3]->setText(text);
    });
    // The static registers the exit step once per process, however many main windows are built;
    // the step looks up the current sender only when it runs.
    static const bool stepAdded = [] {
        AddFirstExitStep([] {
            if (SmsSender *sender = SmsSender::current())
                sender->stop();
        });
        return true;
    }();
    Q_UNUSED(stepAdded);
}

void MainWindow::queryBalance()
{
    const AppSettings &s = Settings();
    if (!s.smstate) {
        ShowInfo(QStringLiteral("请在菜单系统->系统设置中开启短信功能！"), this);
        return;
    }
    if (s.sms.webname.isEmpty() || s.sms.webpwd.isEmpty()) {
        ShowInfo(QStringLiteral("请在菜单工具->短信参数设置中设置账号和密码！"), this);
        return;
    }
    // The sender makes the call in its next round; the panels show the answer.
    m_sms->requestBalance();
    ShowInfo(QStringLiteral("查询成功！请在底部状态栏中查看【剩余条数】！"), this);
}

void MainWindow::openSmsConfig()
{
    // Settings are reloaded only when the dialog returns true.
    if (OpenSmsConfig(m_dm, this))
        reloadSettings();
}

void MainWindow::openSmsSend()
{
    SmsSendDialog dialog(m_dm, 0, QString(), this);
    dialog.exec();
}

void MainWindow::openSmsList()
{
    OpenChildTab(QStringLiteral("短信查询"), [this] { return new SmsListWindow(m_dm); });
}

} // namespace qelvo
