#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTabBar;
class QTimer;
class QToolButton;

namespace qelvo {

class IdleMonitor;
class SmsSender;
class TShareDM1;

// The frame of the program: menus, tool bar, a tab per child window, status bar,
// the idle lock and the exit sequence.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(TShareDM1 &dm, QWidget *parent = nullptr);
    ~MainWindow() override;

    using ChildFactory = std::function<QWidget *()>;
    // Activates the child window with this caption, or creates it and adds its tab.
    QWidget *OpenChildTab(const QString &caption, const ChildFactory &create, bool maximized = true);
    QWidget *childByCaption(const QString &caption) const;
    QTabBar *tabBar() const { return m_tabs; }
    QMdiArea *mdiArea() const { return m_mdi; }
    QToolButton *tabCloseButton() const { return m_closeButton; }

    // Tab caption for a child window caption: six spaces for the close button, except the entry.
    static QString tabCaption(const QString &caption);

    QString statusText(int panel) const;

    void switchOperator();
    void leaveLock();
    // Applies the loaded settings to the caption and the SMS panels.
    void applySettings();
    void reloadSettings();
    void refreshOperatorPanels();

    // Opens (or brings forward) "单据录入".
    void openReceiptEntry();
    // "复制单据" for the bill query: the entry window takes a copy of a stored receipt.
    void copyReceipt(qint64 saleid, bool withoutLines);

    // Closes the active child window unless it is the receipt entry.
    void closeActiveChild();

    QTimer *lockTimer() const { return m_lockTimer; }
    SmsSender *smsSender() const { return m_sms; }

    // The size and position the logged-in operator left the window in; false when there is none.
    bool restoreOperatorGeometry();
    void saveOperatorGeometry() const;

Q_SIGNALS:
    void exitFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void layoutStatusPanels();
    void startUpWork();
    void onTabChanged(int index);
    void syncTabPage(QMdiSubWindow *window);
    void removeTabFor(QMdiSubWindow *window);
    void placeCloseButton();
    void checkIdle();
    void updateToday();
    void startExitSequence();

    void openCompanyInfo();
    void openMyConfig();
    void openChangePassword();
    void openStaffList();
    void openDataImport();
    void openRooms();
    void openCustomers();
    void openSystemSettings();
    void openPrintStyles();
    void openGridColumns();
    void openUnits();
    void openPaymentMethods();
    void openRemarks();
    void openRoomCategories();
    void openCustomerCategories();
    void syncClock();
    void openCalculator();
    void openInstallFolder();
    void openReadme();
    void openWebSite();
    void showAbout();
    void checkForUpgrade();
    void openReleaseNotes();

    // SMS: the sender, its status panels and the commands of the menu "工具".
    void setUpSms();
    void openSmsConfig();
    void openSmsSend();
    void openSmsList();
    void queryBalance();

    TShareDM1 &m_dm;
    QMdiArea *m_mdi = nullptr;
    QTabBar *m_tabs = nullptr;
    QToolButton *m_closeButton = nullptr;
    QList<QLabel *> m_panels;
    QTimer *m_lockTimer = nullptr;
    QTimer *m_clockTimer = nullptr;
    IdleMonitor *m_idle = nullptr;
    bool m_shownOnce = false;
    bool m_exiting = false;
    bool m_locking = false;
    SmsSender *m_sms = nullptr;
};

} // namespace qelvo
