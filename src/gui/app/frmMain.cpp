#include "gui/app/frmMain.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/mail/Logon.h"
#include "core/mail/SendListMail.h"
#include "gui/app/MainSurface.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/StatusBar.h"
#include "gui/compose/MessageEditor.h"
#include "gui/list/AddressListView.h"
#include "gui/list/ClipboardCommands.h"
#include "gui/list/ListCommands.h"
#include "gui/list/ListDocument.h"
#include "gui/list/Printing.h"
#include "gui/list/SearchCommands.h"
#include "gui/mail/SendCommand.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <cmath>
#include <limits>
#include <qdrawutil.h>

namespace {

constexpr int kDragNone = std::numeric_limits<int>::max();
constexpr int kMinPaneWidth = 60;
// The window's designed size, in twips.
constexpr int kDesignedWidthTwips = 7695;
constexpr int kDesignedHeightTwips = 4875;

struct MenuEntry {
    const char* name;
    const char* caption; // "-" for a separator
    const char* shortcut;
    bool hidden;
};

struct MenuSpec {
    const char* name;
    const char* caption;
    const char* description;
    QList<MenuEntry> items;
};

// The menu tree. Items whose name starts with ">" open a submenu holding
// the items that follow up to the next "<".
const QList<MenuSpec>& MenuTree() {
    static const QList<MenuSpec> tree = {
        {"mnuFile", QT_TRANSLATE_NOOP("frmMain", "&File"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for working with email lists."),
         {{"mnuSend", QT_TRANSLATE_NOOP("frmMain", "Send &Mail"), "", false},
          {"mnuSeparator4", "-", "", false},
          {"mnuNew", QT_TRANSLATE_NOOP("frmMain", "&New Email List"), "", false},
          {"mnuOpen", QT_TRANSLATE_NOOP("frmMain", "&Open"), "Ctrl+O", false},
          {"mnuSave", QT_TRANSLATE_NOOP("frmMain", "&Save"), "Ctrl+S", false},
          {"mnuSaveAs", QT_TRANSLATE_NOOP("frmMain", "Save &As..."), "", false},
          {"mnuPrint", QT_TRANSLATE_NOOP("frmMain", "&Print..."), "Ctrl+P", false},
          {"mnuSeparator0", "-", "", false},
          {"mnuSaveMessage", QT_TRANSLATE_NOOP("frmMain", "Save Message Text"), "", false},
          {"mnuPrintMessage", QT_TRANSLATE_NOOP("frmMain", "Print Message Text..."), "", false},
          {"mnuSeparator", "-", "", false},
          {"mnuLastFileUsed0", "&1", "", true},
          {"mnuLastFileUsed1", "&2", "", true},
          {"mnuLastFileUsed2", "&3", "", true},
          {"mnuLastFileUsed3", "&4", "", true},
          {"mnuSeparator1", "-", "", true},
          {"mnuExit", QT_TRANSLATE_NOOP("frmMain", "E&xit"), "", false}}},
        {"mnuEdit", QT_TRANSLATE_NOOP("frmMain", "&Edit"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for selecting and transferring items."),
         {{"mnuCut", QT_TRANSLATE_NOOP("frmMain", "Cu&t"), "", false},
          {"mnuCopy", QT_TRANSLATE_NOOP("frmMain", "&Copy"), "", false},
          {"mnuPaste", QT_TRANSLATE_NOOP("frmMain", "&Paste"), "", false},
          {"mnuDelete", QT_TRANSLATE_NOOP("frmMain", "&Delete"), "", false},
          {"mnuSep", "-", "", false},
          {"mnuFind", QT_TRANSLATE_NOOP("frmMain", "Find..."), "Ctrl+F", false},
          {"mnuFindNext", QT_TRANSLATE_NOOP("frmMain", "Find Next..."), "F3", false},
          {"mnuSeparator5", "-", "", false},
          {"mnuRemoveDuplicates", QT_TRANSLATE_NOOP("frmMain", "&Remove Duplicate Addresses"), "",
           false},
          {"mnuSeparator2", "-", "", false},
          {"mnuClear", QT_TRANSLATE_NOOP("frmMain", "Clea&r List"), "", false},
          {"mnuSelectAll", QT_TRANSLATE_NOOP("frmMain", "Select &All"), "", false}}},
        {"mnuView", QT_TRANSLATE_NOOP("frmMain", "&View"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for viewing email addresses."),
         {{"mnuFilter", QT_TRANSLATE_NOOP("frmMain", "&Filter..."), "", false},
          {"mnuShowOnly", QT_TRANSLATE_NOOP("frmMain", "&Show Only..."), "", false}}},
        {"mnuInsert", QT_TRANSLATE_NOOP("frmMain", "&Insert"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for inserting text or file attachments."),
         {{"mnuInsertAttachment", QT_TRANSLATE_NOOP("frmMain", "&File Attachment..."), "", false},
          {"mnuInsertFile", QT_TRANSLATE_NOOP("frmMain", "&Text from File..."), "", false},
          {"mnuSeparator10", "-", "", false},
          {"mnuSignature", QT_TRANSLATE_NOOP("frmMain", "&Signature"), "", false}}},
        {"mnuTools", QT_TRANSLATE_NOOP("frmMain", "Tools"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for managing email addresses."),
         {{"mnuAddAddress", QT_TRANSLATE_NOOP("frmMain", "&Add Address..."), "", false},
          {"mnuDeleteAddress", QT_TRANSLATE_NOOP("frmMain", "&Delete Address"), "", false},
          {"mnuSep8", "-", "", false},
          {">mnuImport", QT_TRANSLATE_NOOP("frmMain", "&Import Email Addresses"), "", false},
          {"mnuImportFromAddressBooks", QT_TRANSLATE_NOOP("frmMain", "from &Address Book..."), "",
           false},
          {"mnuImportFromFolders", QT_TRANSLATE_NOOP("frmMain", "from &Messages or Contacts..."),
           "", false},
          {"mnuImportFromMessageText", QT_TRANSLATE_NOOP("frmMain", "from &Text in Messages..."),
           "", false},
          {"<", "", "", false},
          {"mnuProcessRemoves", QT_TRANSLATE_NOOP("frmMain", "Process &Remove Requests"), "", false},
          {"mnuSep7", "-", "", false},
          {"mnuSettings", QT_TRANSLATE_NOOP("frmMain", "Settings..."), "", false}}},
        {"mnuHelp", QT_TRANSLATE_NOOP("frmMain", "&Help"),
         QT_TRANSLATE_NOOP("frmMain", "Contains commands for displaying Help."),
         {{"mnuHelpContents", QT_TRANSLATE_NOOP("frmMain", "&Contents"), "F1", false},
          {"mnuHelpSearch", QT_TRANSLATE_NOOP("frmMain", "&Search"), "", false},
          {"mnuAbout", QT_TRANSLATE_NOOP("frmMain", "&About"), "", false},
          {">mnuKWWeb", QT_TRANSLATE_NOOP("frmMain", "Kelvane Works on the &Web"), "", false},
          {"mnuGoFAQ", QT_TRANSLATE_NOOP("frmMain", "Frequently Asked &Questions"), "", false},
          {"mnuGoSupport", QT_TRANSLATE_NOOP("frmMain", "Online &Support"), "", false},
          {"mnuGoFeedback", QT_TRANSLATE_NOOP("frmMain", "Send &Feedback"), "", false},
          {"mnuGoToWhatsNew", QT_TRANSLATE_NOOP("frmMain", "What's &New"), "", false},
          {"mnuSep11", "-", "", false},
          {"mnuGoHomePage", QT_TRANSLATE_NOOP("frmMain", "Kelvane Works &Home Page"), "", false},
          {"<", "", "", false}}},
    };
    return tree;
}

// A list file on removable media is not offered again by the next run.
bool IsRemovableMediaPath(const QString& path) {
    return path.startsWith(QLatin1String("/media/")) ||
           path.startsWith(QLatin1String("/run/media/"));
}

} // namespace

void RunCommand(const std::function<void()>& command) {
    App().ToolbarHoverEnabled = false;
    command();
    App().ToolbarHoverEnabled = true;
}

frmMain::frmMain(QWidget* parent) : QMainWindow(parent), dragPosition_(kDragNone) {
    setObjectName(QStringLiteral("frmMain"));
    CreateControls();
    CreateMenus();
    qApp->installEventFilter(this);
}

frmMain::~frmMain() {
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
    for (const MenuSpec& spec : MenuTree()) {
        QMenu* menu = menuBar()->addMenu(tr(spec.caption));
        menu->setObjectName(QLatin1String(spec.name));
        menus_.insert(QLatin1String(spec.name), menu);
        const QString description = tr(spec.description);
        const QString menuName = QLatin1String(spec.name);
        connect(menu, &QMenu::aboutToShow, this, [this, description, menuName] {
            SetStatusText(description);
            UpdateMenu(menuName);
        });
        QMenu* target = menu;
        for (const MenuEntry& item : spec.items) {
            const QString name = QLatin1String(item.name);
            if (name == QLatin1String("<")) {
                target = menu;
                continue;
            }
            if (name.startsWith(QLatin1Char('>'))) {
                target = menu->addMenu(tr(item.caption));
                target->setObjectName(name.mid(1));
                menus_.insert(name.mid(1), target);
                continue;
            }
            QAction* action = nullptr;
            if (QLatin1String(item.caption) == QLatin1String("-")) {
                action = target->addSeparator();
            } else {
                action = target->addAction(tr(item.caption));
                if (*item.shortcut)
                    action->setShortcut(QKeySequence(QLatin1String(item.shortcut)));
                // A command is enabled once its handler is connected.
                action->setEnabled(false);
            }
            action->setObjectName(name);
            action->setVisible(!item.hidden);
            actions_.insert(name, action);
        }
    }
    for (int i = 0; i < 4; ++i)
        mnuLastFileUsed[i] = actions_.value(QStringLiteral("mnuLastFileUsed%1").arg(i));

    ConnectCommand(QStringLiteral("mnuExit"), [this] { close(); });
}

QAction* frmMain::Action(const QString& name) const {
    return actions_.value(name);
}

QMenu* frmMain::Menu(const QString& name) const {
    return menus_.value(name);
}

void frmMain::ConnectCommand(const QString& name, std::function<void()> command) {
    QAction* action = Action(name);
    Q_ASSERT(action);
    action->setEnabled(name != QLatin1String("mnuFindNext"));
    commands_.insert(name, command);
    connect(action, &QAction::triggered, this, [command = std::move(command)] { RunCommand(command); });
}

bool frmMain::RunNamedCommand(const QString& name) {
    const auto found = commands_.constFind(name);
    if (found == commands_.constEnd())
        return false;
    RunCommand(*found);
    return true;
}

void frmMain::SetEnabledByRule(const QString& name, bool enabled) {
    if (commands_.contains(name))
        Action(name)->setEnabled(enabled);
}

void frmMain::UpdateMenu(const QString& menuName) {
    const qsizetype count = AddressCount();
    if (menuName == QLatin1String("mnuFile")) {
        SetEnabledByRule(QStringLiteral("mnuPrint"), count >= 1);
        SetEnabledByRule(QStringLiteral("mnuPrintMessage"), !txtEmailBody->document()->isEmpty());
    } else if (menuName == QLatin1String("mnuView")) {
        SetEnabledByRule(QStringLiteral("mnuFilter"), count >= 1);
        SetEnabledByRule(QStringLiteral("mnuShowOnly"), count >= 1);
    } else if (menuName == QLatin1String("mnuTools")) {
        SetEnabledByRule(QStringLiteral("mnuDeleteAddress"), count >= 1);
    } else if (menuName == QLatin1String("mnuEdit")) {
        UpdateEditMenu();
    }
}

void frmMain::UpdateEditMenu() {
    const qsizetype count = AddressCount();
    if (count == 0) {
        for (const char* name : {"mnuRemoveDuplicates", "mnuFilter", "mnuShowOnly", "mnuFind",
                                 "mnuFindNext", "mnuClear", "mnuSelectAll"})
            SetEnabledByRule(QLatin1String(name), false);
    } else {
        SetEnabledByRule(QStringLiteral("mnuRemoveDuplicates"), count >= 2);
        for (const char* name : {"mnuFilter", "mnuShowOnly", "mnuFind", "mnuClear", "mnuSelectAll"})
            SetEnabledByRule(QLatin1String(name), true);
    }
    QWidget* focused = QApplication::focusWidget();
    const QString clip = QApplication::clipboard()->text();
    auto setEditItems = [this](bool cutCopyDelete, bool paste) {
        for (const char* name : {"mnuCut", "mnuCopy", "mnuDelete"})
            SetEnabledByRule(QLatin1String(name), cutCopyDelete);
        SetEnabledByRule(QStringLiteral("mnuPaste"), paste);
    };
    if (auto* line = qobject_cast<QLineEdit*>(focused); line && line != txtAddressCover) {
        setEditItems(line->hasSelectedText(), !clip.isEmpty());
        SetEnabledByRule(QStringLiteral("mnuSelectAll"), !line->text().isEmpty());
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(focused)) {
        setEditItems(text->textCursor().hasSelection(), !clip.isEmpty());
        SetEnabledByRule(QStringLiteral("mnuSelectAll"), !text->document()->isEmpty());
    } else if (focused == lstAddresses) {
        setEditItems(count >= 1, clip.contains(QLatin1Char('@')) && clip.contains(QLatin1Char('.')));
    } else {
        setEditItems(false, false);
    }
}

void frmMain::PopupEditMenu(const QPoint& globalPos) {
    Menu(QStringLiteral("mnuEdit"))->popup(globalPos);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The window sees every key first: Esc or Ctrl+Break asks a running
    // operation to stop, and any other key withdraws that request.
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            App().CancelRequested = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Cancel ||
                                    (ctrl && key->key() == Qt::Key_Pause);
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
        const QRect placement = KeepOnScreen(
            QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(widthTwips),
                  TwipsToPixelsY(heightTwips)));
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
    ConnectSearchCommands(this);
    ConnectComposeCommands(this);
    ConnectSendCommands(this);
    ConnectPrintCommands(this);
    AppendStartupSignature(this);

    App().LastSearchMatch = -1;
    App().ListChanged = false;
    App().ListHasFile = false;
    ConnectListCommands(this);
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

int frmMain::ButtonSize() const {
    return AppSettings().LargeIcons() ? 38 : 22;
}

int frmMain::ToolbarBandWidth() const {
    return kToolbarLeft + kButtonCount * ButtonSize() + 6 * 6;
}

int frmMain::ButtonLeft(int index) const {
    int left = kToolbarLeft;
    for (int i = 0; i < index; ++i) {
        left += ButtonSize();
        if (i == 0 || i == 3 || i == 4 || i == 7 || i == 9)
            left += 6;
    }
    return left;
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
    // Etched separators right of buttons 0, 3, 4, 7, 9 and 12.
    for (int i : {0, 3, 4, 7, 9, 12}) {
        const int x = ButtonLeft(i) + B + 4;
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(x - 1, 5, x - 1, 4 + B);
        painter.setPen(pal.color(QPalette::Light));
        painter.drawLine(x, 5, x, 4 + B);
    }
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
        place(txtEmailSubject, labelWidth + 2, 0, Q - labelWidth - 3, searchHeight);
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
    if (!unloaded_ && !QueryUnload()) {
        event->ignore();
        return;
    }
    Unload();
    event->accept();
}
