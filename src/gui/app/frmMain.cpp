#include "gui/app/frmMain.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/mail/Logon.h"
#include "core/send/SendListMail.h"
#include "gui/app/MainSurface.h"
#include "gui/app/Toolbar.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/StatusBar.h"
#include "gui/compose/DraftKeeping.h"
#include "gui/compose/MessageEditor.h"
#include "gui/help/HelpCommands.h"
#include "gui/help/HelpWindow.h"
#include "gui/import/ImportCommands.h"
#include "gui/list/AddressListView.h"
#include "gui/list/ClipboardCommands.h"
#include "gui/list/ListCommands.h"
#include "gui/list/ListDocument.h"
#include "gui/list/Printing.h"
#include "gui/list/RecentFiles.h"
#include "gui/list/SearchCommands.h"
#include "gui/mail/SendCommand.h"
#include "gui/merge/MergeCommands.h"
#include "gui/removes/RemoveCommands.h"
#include "gui/settings/SettingsCommands.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <cmath>
#include <limits>
#include <qdrawutil.h>

namespace {

constexpr int kDragNone = std::numeric_limits<int>::max();
constexpr int kMinPaneWidth = 60;
// The window's designed size, in twips.
constexpr int kDesignedWidthTwips = 7695;
constexpr int kDesignedHeightTwips = 4875;

// One line of a menu: a command of the table, a separator (the hidden one
// shows once a recent file exists), or the start or the end of a submenu.
struct MenuLine {
    enum Kind { Item, Separator, HiddenSeparator, SubmenuBegin, SubmenuEnd };
    Kind kind;
    const char* name;
    const char* caption = nullptr; // submenus only
};

struct MenuSpec {
    const char* name;
    const char* caption;
    const char* description;
    QList<MenuLine> lines;
};

constexpr MenuLine Item(const char* name) {
    return {MenuLine::Item, name};
}
constexpr MenuLine Separator(const char* name) {
    return {MenuLine::Separator, name};
}

// The menu layout: where each command of the table stands. Captions,
// shortcuts and enabling rules are the rows' own.
const QList<MenuSpec>& MenuLayout() {
    static const QList<MenuSpec> layout = {
        {"mnuFile",
         QT_TRANSLATE_NOOP("frmMain", "&File"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for working with email lists."),
         {Item("mnuSend"),
          Item("mnuSendTest"),
          Separator("mnuSeparator4"),
          Item("mnuNew"),
          Item("mnuOpen"),
          Item("mnuSave"),
          Item("mnuSaveAs"),
          Item("mnuPrint"),
          Separator("mnuSeparator0"),
          Item("mnuSaveMessage"),
          Item("mnuPrintMessage"),
          Separator("mnuSeparator"),
          Item("mnuLastFileUsed0"),
          Item("mnuLastFileUsed1"),
          Item("mnuLastFileUsed2"),
          Item("mnuLastFileUsed3"),
          {MenuLine::HiddenSeparator, "mnuSeparator1"},
          Item("mnuExit")}},
        {"mnuEdit",
         QT_TRANSLATE_NOOP("frmMain", "&Edit"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for selecting and transferring items."),
         {Item("mnuCut"), Item("mnuCopy"), Item("mnuPaste"), Item("mnuDelete"), Separator("mnuSep"),
          Item("mnuFind"), Item("mnuFindNext"), Separator("mnuSeparator5"),
          Item("mnuRemoveDuplicates"), Separator("mnuSeparator2"), Item("mnuClear"),
          Item("mnuSelectAll")}},
        {"mnuView",
         QT_TRANSLATE_NOOP("frmMain", "&View"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for viewing email addresses."),
         {Item("mnuFilter"), Item("mnuShowOnly"), Separator("mnuSeparator12"),
          Item("mnuPreview")}},
        {"mnuInsert",
         QT_TRANSLATE_NOOP("frmMain", "&Insert"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for inserting text or file attachments."),
         {Item("mnuInsertAttachment"), Item("mnuInsertFile"), Item("mnuInsertMergeData"),
          Separator("mnuSeparator10"), Item("mnuSignature")}},
        {"mnuTools",
         QT_TRANSLATE_NOOP("frmMain", "&Tools"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for managing email addresses."),
         {Item("mnuAddAddress"),
          Item("mnuDeleteAddress"),
          Separator("mnuSep8"),
          {MenuLine::SubmenuBegin, "mnuImport",
           QT_TRANSLATE_NOOP("frmMain", "&Import Email Addresses")},
          Item("mnuImportFromAddressBooks"),
          Item("mnuImportFromFolders"),
          Item("mnuImportFromMessageText"),
          {MenuLine::SubmenuEnd, ""},
          Item("mnuProcessRemoves"),
          Separator("mnuSep7"),
          Item("mnuSettings")}},
        {"mnuHelp",
         QT_TRANSLATE_NOOP("frmMain", "&Help"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for displaying Help."),
         {Item("mnuHelpContents"),
          Item("mnuHelpSearch"),
          Item("mnuAbout"),
          {MenuLine::SubmenuBegin, "mnuKWWeb",
           QT_TRANSLATE_NOOP("frmMain", "Kelvane Works on the &Web")},
          Item("mnuGoFAQ"),
          Item("mnuGoSupport"),
          Item("mnuGoFeedback"),
          Item("mnuGoToWhatsNew"),
          Separator("mnuSep11"),
          Item("mnuGoHomePage"),
          {MenuLine::SubmenuEnd, ""}}},
    };
    return layout;
}

// A list file on removable media is not offered again by the next run.
bool IsRemovableMediaPath(const QString& path) {
    return path.startsWith(QLatin1String("/media/")) ||
           path.startsWith(QLatin1String("/run/media/"));
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent), dragPosition_(kDragNone) {
    setObjectName(QStringLiteral("frmMain"));
    CreateControls();
    CreateMenus();
    toolbar_ = new Toolbar(surface_, commands_);
    SetCommandStartHook([toolbar = toolbar_] { toolbar->CommandStarting(); });
    // A new icon size from the settings dialog moves the buttons at once.
    connect(&AppSettings(), &Settings::changed, this, [this](Settings::Key key) {
        if (key == Settings::Key::Icons && isVisible())
            LayoutPass();
    });
    qApp->installEventFilter(this);
    setAcceptDrops(true);
}

frmMain::~frmMain() {
    SetCommandStartHook({});
    if (Workspace() == this)
        SetWorkspace(nullptr);
    DetachStatusBar();
}

void frmMain::CreateControls() {
    surface_ = new MainSurface(this);
    setCentralWidget(surface_);

    txtListSearch = new QLineEdit(surface_);
    txtListSearch->setObjectName(QStringLiteral("txtListSearch"));
    txtListSearch->resize(listWidth_, txtListSearch->sizeHint().height());

    lstAddresses = new AddressListView(this, surface_);
    lstAddresses->setModel(&AddressList());
    lstAddresses->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    txtAddressCover = new QLineEdit(surface_);
    txtAddressCover->setObjectName(QStringLiteral("txtAddressCover"));
    txtAddressCover->setEnabled(false);
    txtAddressCover->setFocusPolicy(Qt::NoFocus);

    Splitter = new SplitterBar(this, surface_);

    picEmailHeaders = new QWidget(surface_);
    picEmailHeaders->setObjectName(QStringLiteral("picEmailHeaders"));
    picEmailHeaders->setAutoFillBackground(true);
    picEmailHeaders->setBackgroundRole(QPalette::Base);

    lblEmailSubject = new QLabel(tr("Subject:"), picEmailHeaders);
    lblEmailSubject->setObjectName(QStringLiteral("lblEmailSubject"));
    lblEmailSubject->setAttribute(Qt::WA_TranslucentBackground);
    lblEmailSubject->adjustSize();

    // The merge data file's name and rows, at the strip's right end.
    lblMergeData = new QLabel(picEmailHeaders);
    lblMergeData->setObjectName(QStringLiteral("lblMergeData"));
    lblMergeData->setAttribute(Qt::WA_TranslucentBackground);
    lblMergeData->hide();

    txtEmailSubject = new QLineEdit(picEmailHeaders);
    txtEmailSubject->setObjectName(QStringLiteral("txtEmailSubject"));
    txtEmailSubject->setFrame(false);

    txtEmailBody = new QPlainTextEdit(surface_);
    txtEmailBody->setObjectName(QStringLiteral("txtEmailBody"));
    txtEmailBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control, as in every other box, so that the
    // keyboard can leave the body.
    txtEmailBody->setTabChangesFocus(true);

    // Everything stays hidden until Load makes the panes visible.
    for (QWidget* w : {static_cast<QWidget*>(txtListSearch), static_cast<QWidget*>(lstAddresses),
                       static_cast<QWidget*>(txtAddressCover), static_cast<QWidget*>(Splitter),
                       picEmailHeaders, static_cast<QWidget*>(txtEmailBody)})
        w->hide();
}

void frmMain::CreateMenus() {
    commands_.Add({.name = QStringLiteral("mnuExit"),
                   .caption = tr("E&xit"),
                   .handler = [this] { close(); },
                   .duringOperation = true});
    RegisterSendCommands(commands_, this);
    RegisterListCommands(commands_, this);
    RegisterSearchCommands(commands_);
    RegisterPrintCommands(commands_, this);
    RegisterComposeCommands(commands_, this);
    RegisterMergeCommands(commands_, this);
    RegisterImportCommands(commands_);
    RegisterRemoveCommands(commands_);
    RegisterSettingsCommands(commands_);
    RegisterHelpCommands(commands_, this);

    for (const MenuSpec& spec : MenuLayout()) {
        QMenu* menu = menuBar()->addMenu(tr(spec.caption));
        const QString menuName = QLatin1String(spec.name);
        menu->setObjectName(menuName);
        menus_.insert(menuName, menu);
        const QString description = tr(spec.description);
        connect(menu, &QMenu::aboutToShow, this, [this, description, menuName] {
            if (toolbar_)
                toolbar_->MenuOpening();
            SetStatusText(description);
            UpdateMenu(menuName);
        });
        QMenu* target = menu;
        for (const MenuLine& line : spec.lines) {
            const QString name = QLatin1String(line.name);
            switch (line.kind) {
            case MenuLine::SubmenuBegin:
                target = menu->addMenu(tr(line.caption));
                target->setObjectName(name);
                menus_.insert(name, target);
                break;
            case MenuLine::SubmenuEnd:
                target = menu;
                break;
            case MenuLine::Separator:
            case MenuLine::HiddenSeparator: {
                QAction* separator = target->addSeparator();
                separator->setObjectName(name);
                separator->setVisible(line.kind == MenuLine::Separator);
                separators_.insert(name, separator);
                break;
            }
            case MenuLine::Item:
                if (QAction* action = commands_.CreateAction(name, target))
                    target->addAction(action);
                break;
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        mnuLastFileUsed[i] = Action(QStringLiteral("mnuLastFileUsed%1").arg(i));
}

QAction* frmMain::Action(const QString& name) const {
    if (QAction* action = commands_.Action(name))
        return action;
    return separators_.value(name);
}

QMenu* frmMain::Menu(const QString& name) const {
    return menus_.value(name);
}

bool frmMain::RunNamedCommand(const QString& name) {
    return commands_.Run(name);
}

void frmMain::UpdateMenu(const QString& menuName) {
    commands_.ApplyRules(menuName);
}

void frmMain::UpdateEditMenu() {
    UpdateMenu(QStringLiteral("mnuEdit"));
}

void frmMain::PopupEditMenu(const QPoint& globalPos) {
    Menu(QStringLiteral("mnuEdit"))->popup(globalPos);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // Files dragged anywhere over the window are list files to open, also
    // over the text boxes, which would take their names as text.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
        event->type() == QEvent::Drop) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && HandleFileDrag(static_cast<QDropEvent*>(event)))
            return true;
    }
    // The window sees every key first: Esc or Ctrl+Break asks a running
    // operation to stop, and any other key withdraws that request.
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this &&
            HandleWindowKey(widget, static_cast<QKeyEvent*>(event)))
            return true;
    }
    // The pointer over anything of the window but the toolbar's buttons and
    // its tip (which handle their own moves) ends a button's hover look.
    if ((event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) && toolbar_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && !qobject_cast<CoolBarButton*>(widget) &&
            widget != toolbar_->ToolTip)
            toolbar_->PointerMovedElsewhere();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool frmMain::HandleFileDrag(QDropEvent* drag) {
    const QMimeData* data = drag->mimeData();
    if (!data || !data->hasUrls())
        return false;
    const QStringList paths = DroppedListFiles(data->urls());
    if (paths.isEmpty())
        return false;
    if (OperationBusy()) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (drag->type() == QEvent::Drop)
        // Once the drop has ended: opening may ask questions, and the
        // program the files came from waits until the drop returns.
        QMetaObject::invokeMethod(
            this, [paths] { OpenDroppedListFiles(paths); }, Qt::QueuedConnection);
    return true;
}

bool frmMain::HandleWindowKey(QWidget* widget, QKeyEvent* key) {
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    App().CancelRequested = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Cancel ||
                            (ctrl && key->key() == Qt::Key_Pause);
    // The paste key in a one-line box, before any list exists: lines of
    // addresses make a new list rather than one line of the box.
    if (key->matches(QKeySequence::Paste) && qobject_cast<QLineEdit*>(widget) &&
        PasteStartsNewList())
        return true;
    // Ctrl+A in a text box selects its whole text; the control character
    // it would type never reaches the box.
    const bool selectAll = ctrl && key->key() == Qt::Key_A;
    const bool controlA = key->text() == QString(QChar(1));
    if (!selectAll && !controlA)
        return false;
    if (widget == txtEmailSubject || widget == txtListSearch) {
        static_cast<QLineEdit*>(widget)->selectAll();
        return true;
    }
    if (widget == txtEmailBody) {
        txtEmailBody->selectAll();
        return true;
    }
    return false;
}

void frmMain::Load() {
    setWindowTitle(kAppTitle);
    App().ToolbarHoverEnabled = true;

    CreateStatusBar(this);
    dragPosition_ = kDragNone;

    // Window placement. The normal placement is applied in both states: a
    // window that opens maximised restores to it.
    using Key = Settings::Key;
    Settings& settings = AppSettings();
    const bool maximized = settings.Number(Key::Main) == 2;
    if (!maximized)
        listWidth_ = settings.Number(Key::Lst);
    if (settings.Text(Key::MainW).isEmpty()) {
        resize(TwipsToPixelsX(kDesignedWidthTwips), TwipsToPixelsY(kDesignedHeightTwips));
        CenterForm(this);
        centerOnShow_ = !maximized;
    } else {
        int widthTwips = settings.Number(Key::MainW);
        const int left = settings.Number(Key::MainL);
        const int top = settings.Number(Key::MainT);
        const int heightTwips = settings.Number(Key::MainH);
        const double tpp = TwipsPerPixelX();
        if (widthTwips / tpp <= listWidth_ + kMinPaneWidth)
            widthTwips = static_cast<int>(std::lround((listWidth_ + kMinPaneWidth) * tpp));
        // A placement left off every screen by a change of screens comes back.
        const QRect placement =
            KeepOnScreen(QRect(TwipsToPixelsX(left), TwipsToPixelsY(top),
                               TwipsToPixelsX(widthTwips), TwipsToPixelsY(heightTwips)));
        move(placement.topLeft());
        resize(placement.size());
    }
    normalPlacement_ = QRect(pos(), size());
    if (maximized) {
        startMaximized_ = true;
        setWindowState(windowState() | Qt::WindowMaximized);
    }

    settings.LoadHeldValues();

    surface_->update();
    ApplyFonts();

    for (QWidget* w : {static_cast<QWidget*>(txtListSearch), static_cast<QWidget*>(lstAddresses),
                       static_cast<QWidget*>(txtAddressCover), static_cast<QWidget*>(txtEmailBody),
                       picEmailHeaders, static_cast<QWidget*>(Splitter)})
        w->show();
    ShowListCover(true);
    ConnectSearchBox(this);
    ConnectMessagePane(this);
    // The message the program had when it last ended comes back; only a
    // start without one appends the signature to the empty body.
    if (!RestoreKeptDraft(this))
        AppendStartupSignature(this);
    ShowMergeDataOf(this);
    KeepDraftOf(this);

    App().LastSearchMatch = -1;
    App().ListChanged = false;
    App().ListHasFile = false;
    LoadRecentFiles();
    LayoutPass();
}

void frmMain::ApplyFonts() {
    using Key = Settings::Key;
    const Settings& settings = AppSettings();
    const QString listFace = settings.Text(Key::AFont);
    const QString bodyFace = settings.Text(Key::MFont);
    const double listSize = settings.Decimal(Key::AFontSize);
    const double bodySize = settings.Decimal(Key::MFontSize);
    QFont listFont(listFace);
    if (listSize > 0)
        listFont.setPointSizeF(listSize);
    lstAddresses->setFont(listFont);
    QFont bodyFont(bodyFace);
    if (bodySize > 0)
        bodyFont.setPointSizeF(bodySize);
    txtEmailBody->setFont(bodyFont);
}

QWidget* frmMain::SubjectLabel() const {
    return lblEmailSubject;
}

void frmMain::ShowListCover(bool covered) {
    txtAddressCover->setVisible(covered);
    lstAddresses->setVisible(!covered);
    if (covered)
        txtAddressCover->raise();
}

bool frmMain::ListCovered() const {
    return !txtAddressCover->isHidden();
}

int frmMain::ButtonSize() const {
    return Toolbar::ButtonSize();
}

int frmMain::ToolbarBandWidth() const {
    return Toolbar::BandWidth();
}

int frmMain::ButtonLeft(int index) const {
    return Toolbar::ButtonLeft(index);
}

int frmMain::InnerWidth() const {
    return surface_->width();
}

int frmMain::InnerHeight() const {
    return surface_->height() + StatusBarHeight();
}

void frmMain::PaintToolbarBand(QPainter& painter) {
    const int B = ButtonSize();
    const int T = kToolbarTop;
    const int D = ToolbarBandWidth();
    const int W = InnerWidth();
    const QPalette& pal = palette();
    if (W >= D) {
        painter.fillRect(QRect(QPoint(D - 2, 1), QPoint(W - 1, B + 7)), pal.button());
        qDrawShadeRect(&painter, QRect(QPoint(1, 1), QPoint(W - 2, T + B + 4)), pal, true, 1, 0);
    } else {
        // Too narrow: the frame runs past the right edge, without a right side.
        qDrawShadeRect(&painter, QRect(QPoint(1, 1), QPoint(W + 4, T + B + 4)), pal, true, 1, 0);
    }
    // Separators and the buttons' edges.
    toolbar_->PaintEdges(painter);
}

void frmMain::LayoutPass() {
    surface_->update();
    if (statusBar() && StatusBarHeight() > 0)
        statusBar()->update();

    const int T = kToolbarTop;
    const int B = ButtonSize();
    const int S = StatusBarHeight();
    const int P = InnerHeight() - T - B - 5 - S;
    const int L = listWidth_;
    const int R = L + kSplitterWidth + 1;
    const int Q = InnerWidth() - R - 1;
    const int searchHeight = txtListSearch->height();
    const int paneTop = T + B + 6;
    toolbar_->LayoutToolbar();

    // A step whose size would be negative is skipped; the others still run.
    auto place = [](QWidget* w, int x, int y, int width, int height) {
        if (width < 0 || height < 0)
            return;
        w->setGeometry(x, y, width, height);
    };
    place(txtListSearch, 1, paneTop, L, searchHeight);
    const int listTop = paneTop + searchHeight + 2;
    const int listHeight = P - searchHeight - 3;
    place(lstAddresses, 1, listTop, L, listHeight);
    place(txtAddressCover, 1, listTop, L, listHeight);
    place(picEmailHeaders, R, paneTop, Q, searchHeight);
    if (Q >= 0) {
        const int labelWidth = lblEmailSubject->width();
        lblEmailSubject->move(1, (searchHeight - lblEmailSubject->height()) / 2);
        // The data file's text takes a third of the strip at most, shortened
        // in the middle when it needs more.
        int dataWidth = 0;
        if (lblMergeData->isVisibleTo(picEmailHeaders)) {
            const QString full = lblMergeData->property("fullText").toString();
            const int room = std::max(Q / 3, 0);
            lblMergeData->setText(
                lblMergeData->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
            dataWidth = std::min(lblMergeData->fontMetrics().horizontalAdvance(full) + 2, room) + 6;
        }
        place(txtEmailSubject, labelWidth + 2, 0, Q - labelWidth - 3 - dataWidth, searchHeight);
        if (dataWidth > 0)
            place(lblMergeData, Q - dataWidth + 3, 0, dataWidth - 6, searchHeight);
    }
    place(txtEmailBody, R, paneTop + searchHeight + 2, Q, P - searchHeight - 3);
    if (!Splitter->IsDragging())
        place(Splitter, 1 + L, paneTop, kSplitterWidth, P - 2);
    FitListScrollWidth(lstAddresses);
}

void frmMain::SplitterMouseDown(Qt::MouseButton button, double x) {
    if (button == Qt::LeftButton) {
        Splitter->SetDragging(true);
        Splitter->raise();
        dragPosition_ = static_cast<int>(std::lround(x));
        return;
    }
    if (dragPosition_ != kDragNone)
        SplitterMouseUp();
    dragPosition_ = kDragNone;
}

void frmMain::SplitterMouseMove(double x) {
    const int rounded = static_cast<int>(std::lround(x));
    if (dragPosition_ != kDragNone && rounded != dragPosition_) {
        const int height = InnerHeight() - kToolbarTop - ButtonSize() - 7 - StatusBarHeight();
        Splitter->setGeometry(Splitter->x() + rounded, txtListSearch->y(), kSplitterWidth,
                              std::max(0, height));
        dragPosition_ = rounded;
    }
}

void frmMain::SplitterMouseUp() {
    if (dragPosition_ == kDragNone)
        return;
    dragPosition_ = kDragNone;
    Splitter->SetDragging(false);
    const int p = Splitter->x();
    const int W = InnerWidth();
    if (p > kMinPaneWidth && p < W - kMinPaneWidth)
        listWidth_ = p - 1;
    else if (p <= kMinPaneWidth)
        listWidth_ = kMinPaneWidth;
    else
        listWidth_ = W - kMinPaneWidth;
    LayoutPass();
}

bool frmMain::QueryUnload() {
    // A running send holds the list and the mail session: it stops after its
    // current message, and the window closes when it has ended.
    if (SendIsRunning()) {
        if (ShowMessageBox(tr("Mail is being sent. Do you want to stop sending and close Rostrel?"),
                           MsgStyle::YesNo | MsgStyle::Question) == MsgResult::Yes)
            StopSendAndClose();
        return false;
    }
    SetStatusText(QString());
    // A save that was cancelled or failed keeps the window open, so the
    // changed list is never lost.
    if (!OfferToSaveChanges()) {
        ShowAddressCount();
        return false;
    }
    return true;
}

void frmMain::Unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    StopKeepingDraft(this);
    using Key = Settings::Key;
    Settings& settings = AppSettings();
    auto writePlacement = [&settings](const QRect& placement) {
        settings.SetNumber(Key::MainL, PixelsToTwipsX(placement.x()));
        settings.SetNumber(Key::MainT, PixelsToTwipsY(placement.y()));
        settings.SetNumber(Key::MainH, PixelsToTwipsY(placement.height()));
        settings.SetNumber(Key::MainW, PixelsToTwipsX(placement.width()));
    };
    if (isMinimized()) {
        // Nothing is recorded for a minimised window.
    } else if (isMaximized()) {
        settings.SetNumber(Key::Main, 2);
        // The normal size too, for the restore button of the next run.
        if (normalPlacement_.isValid())
            writePlacement(normalPlacement_);
    } else {
        settings.SetNumber(Key::Main, 0);
        writePlacement(QRect(pos(), size()));
        settings.SetNumber(Key::Lst, listWidth_);
    }
    if (IsRemovableMediaPath(settings.Text(Key::ListPath))) {
        settings.SetText(Key::ListPath, QString());
        settings.SetText(Key::ListName, QString());
    }
    FlushSettings();
    CloseHelp();
    LogoffMailSession();
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (centerOnShow_) {
        centerOnShow_ = false;
        CenterForm(this);
    }
}

void frmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    RememberNormalPlacement();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    RememberNormalPlacement();
}

void frmMain::RememberNormalPlacement() {
    if (isVisible() &&
        !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        normalPlacement_ = QRect(pos(), size());
}

void frmMain::CloseWhenIdle() {
    QTimer::singleShot(50, this, [this] {
        if (OperationBusy())
            CloseWhenIdle();
        else
            close();
    });
}

void frmMain::closeEvent(QCloseEvent* event) {
    // While start-up runs the window is disabled and the logon may still be
    // working on the session (closing would release it under the logon's
    // feet): a close asked for meanwhile, by the window's close button or by
    // the logon itself, is carried out once start-up has finished.
    if (!App().StartupComplete && !isEnabled()) {
        closeRequestedDuringStartup_ = true;
        event->ignore();
        return;
    }
    // Work running aside (a logon, a folder list, an import) holds the mail
    // session and the list: it is asked to stop as Esc asks it, and the
    // window closes once its operation has ended. A send asks first.
    if (WorkingAside() && !SendIsRunning()) {
        App().CancelRequested = true;
        event->ignore();
        CloseWhenIdle();
        return;
    }
    if (!unloaded_ && !QueryUnload()) {
        event->ignore();
        return;
    }
    Unload();
    event->accept();
}
