// The main window: toolbar band, address pane, message pane, splitter,
// status bar and menus.
#pragma once

#include "gui/base/CommandTable.h"
#include "gui/base/MainWorkspace.h"

#include <QHash>
#include <QMainWindow>
#include <functional>

class ExtentListView;
class QAction;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPainter;
class MainSurface;
class SplitterBar;
class Toolbar;

// The main window is the workspace of every feature (MainWorkspace).
class frmMain : public QMainWindow, public MainWorkspace {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Load handler: restores the window from the settings store and builds
    // the window's parts. Throws when a stored number cannot be read.
    void Load();

    // Layout pass: places every region from the window's inner size.
    void LayoutPass() override;
    // Paints the toolbar band on the window's surface.
    void PaintToolbarBand(QPainter& painter);

    // Splitter drag, x in the bar's own pixels.
    void SplitterMouseDown(Qt::MouseButton button, double x);
    void SplitterMouseMove(double x);
    void SplitterMouseUp();

    // Closing: QueryUnload decides whether the window may close; Unload
    // records the placement and ends the session.
    bool QueryUnload();
    void Unload();

    // Toolbar geometry (Toolbar has the rules)
    int ButtonSize() const;
    int ToolbarBandWidth() const;
    int ButtonLeft(int index) const;
    static constexpr int kToolbarTop = 4;
    static constexpr int kToolbarLeft = 4;
    static constexpr int kButtonCount = 13;
    static constexpr int kSplitterWidth = 2;

    // Inner size as the layout sees it (the status bar lies inside it).
    int InnerWidth() const;
    int InnerHeight() const;
    int ListWidth() const { return listWidth_; }
    bool StartMaximized() const { return startMaximized_; }
    // True when the window was asked to close while start-up was still
    // running; start-up closes it once it has finished.
    bool CloseRequestedDuringStartup() const { return closeRequestedDuringStartup_; }

    // Menus: built from the menu layout and the command table's rows, one
    // action per command. Action also finds the named separators.
    QAction* Action(const QString& name) const override;
    QMenu* Menu(const QString& name) const;
    const CommandTable& Commands() const override { return commands_; }
    // Runs a connected command by its menu item's name, whatever the item's
    // enabled state (keys reach commands directly). False when not connected.
    bool RunNamedCommand(const QString& name) override;
    // Applies the enabling rules of a menu before it opens.
    void UpdateMenu(const QString& menuName);
    void UpdateEditMenu();
    // Pops the Edit menu up at a screen position, with fresh rules.
    void PopupEditMenu(const QPoint& globalPos) override;

    // Controls
    QLineEdit* txtListSearch = nullptr;
    ExtentListView* lstAddresses = nullptr; // an AddressListView
    QLineEdit* txtAddressCover = nullptr;
    SplitterBar* Splitter = nullptr;
    QWidget* picEmailHeaders = nullptr;
    QLabel* lblEmailSubject = nullptr;
    QLabel* lblMergeData = nullptr;
    QLineEdit* txtEmailSubject = nullptr;
    QPlainTextEdit* txtEmailBody = nullptr;
    QAction* mnuLastFileUsed[4] = {};
    // The toolbar's buttons, pictures and tip.
    Toolbar* CoolBars() const { return toolbar_; }

    // Shows or hides the cover over the list.
    void ShowListCover(bool covered) override;
    bool ListCovered() const override;

    // MainWorkspace: the window and its controls.
    QWidget* Window() override { return this; }
    ExtentListView* AddressView() const override { return lstAddresses; }
    QLineEdit* SearchBox() const override { return txtListSearch; }
    QLineEdit* SubjectBox() const override { return txtEmailSubject; }
    QWidget* SubjectLabel() const override;
    QWidget* HeaderStrip() const override { return picEmailHeaders; }
    QPlainTextEdit* BodyBox() const override { return txtEmailBody; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void ApplyFonts();
    // The window's own keys, seen before the focused control: the cancel
    // request of long operations and Ctrl+A in the text boxes. True when
    // the key was used up.
    bool HandleWindowKey(QWidget* widget, QKeyEvent* key);
    // Files dragged over the window: accepted when they hold a list file,
    // opened when dropped. True when the event was used up.
    bool HandleFileDrag(QDropEvent* drag);
    // Notes the placement while the window is in normal state.
    void RememberNormalPlacement();
    // Closes the window as soon as no operation runs.
    void CloseWhenIdle();

    MainSurface* surface_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    QHash<QString, QMenu*> menus_;
    CommandTable commands_;
    QHash<QString, QAction*> separators_;
    int listWidth_ = 260;
    int dragPosition_;
    bool startMaximized_ = false;
    // Last placement in normal state: frame position and inner size, in
    // pixels. Recorded at closing also while maximised, so that the next run
    // restores to it.
    QRect normalPlacement_;
    bool unloaded_ = false;
    bool closeRequestedDuringStartup_ = false;
    // Centred before the window had a frame; centre again once it is shown.
    bool centerOnShow_ = false;
};
