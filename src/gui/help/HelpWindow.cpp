/*
 * Runs the single help window and the single topic pop-up, each held in a QPointer that becomes
 * null once its widget is deleted. ShowHelpTopic is the common entry: a Window request goes
 * through HelpWindowFor to the window's ShowPage, a pop-up request closes any earlier pop-up and
 * opens a HelpPopup with the topic's own section. HelpWindowFor moves the window under a visible
 * modal dialog so it stays usable, and an OwnerWatch filter on that dialog gives it a top-level
 * place again when the dialog hides. InstallContextHelp and InstallControlHelp wire F1 and
 * right-clicks to ShowHelpTopic.
 */
#include "gui/help/HelpWindow.h"

#include "core/base/AppState.h"
#include "gui/help/ContextHelp.h"
#include "gui/help/HelpTopics.h"
#include "gui/help/WebPages.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

QPointer<HelpWindow>& TheHelpWindow() {
    // QPointer clears itself when the window is deleted (CloseHelp), so HelpWindowFor then builds
    // a new one.
    static QPointer<HelpWindow> window;
    return window;
}

QPointer<HelpPopup>& ThePopup() {
    static QPointer<HelpPopup> popup;
    return popup;
}

// Item data role that holds a contents or index target such as "settings.html#fonts".
constexpr int kTargetRole = Qt::UserRole + 1;

// Links of a page: pages of the help stay in the window; web and mail
// addresses go to the desktop's programs; anything else is ignored.
void FollowLink(QTextBrowser* browser, const QUrl& link) {
    // Resolving against the page shown makes a relative link like "settings.html#fonts" on
    // qrc:/help/index.html become qrc:/help/settings.html#fonts.
    const QUrl url = browser->source().resolved(link);
    if (url.scheme() == QLatin1String("qrc")) {
        browser->setSource(url);
        return;
    }
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http") ||
        url.scheme() == QLatin1String("mailto"))
        OpenWebPage(url.toString());
}

// Gives the help window back its own top-level place when the modal dialog
// that held it closes.
class OwnerWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acts on the first Hide of the watched dialog only, and then removes and deletes itself
        // even when the help window has meanwhile got another parent.
        if (event->type() == QEvent::Hide) {
            HelpWindow* help = TheHelpWindow();
            if (help && help->parentWidget() == watched) {
                // setParent hides a widget, so visibility and geometry are saved first and put
                // back afterwards; without this the window would vanish or jump when the dialog
                // closes.
                const bool visible = help->isVisible();
                const QRect placement = help->geometry();
                help->setParent(nullptr, Qt::Window);
                help->setGeometry(placement);
                if (visible)
                    help->show();
            }
            watched->removeEventFilter(this);
            deleteLater();
        }
        // The Hide event is not eaten; the dialog still hides normally.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    InitHelpResources();
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(tr("%1 Help").arg(kAppTitle));
    // Closing only hides the window, so its history and place survive for the next help command;
    // only CloseHelp deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* buttons = new QHBoxLayout;
    auto makeButton = [this, buttons](const QString& text, QStyle::StandardPixmap icon,
                                      const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(b);
        return b;
    };
    cmdBack = makeButton(tr("&Back"), QStyle::SP_ArrowBack, "cmdBack");
    cmdForward = makeButton(tr("&Forward"), QStyle::SP_ArrowForward, "cmdForward");
    cmdHome = makeButton(tr("&Home"), QStyle::SP_DirHomeIcon, "cmdHome");
    buttons->addStretch();

    tabNavigation = new QTabWidget(this);
    treContents = new QTreeWidget(tabNavigation);
    treContents->setObjectName(QStringLiteral("treContents"));
    treContents->setHeaderHidden(true);
    tabNavigation->addTab(treContents, tr("&Contents"));

    auto* indexPage = new QWidget(tabNavigation);
    auto* indexLayout = new QVBoxLayout(indexPage);
    txtKeyword = new QLineEdit(indexPage);
    txtKeyword->setObjectName(QStringLiteral("txtKeyword"));
    txtKeyword->setPlaceholderText(tr("Type a keyword"));
    lstKeywords = new QListWidget(indexPage);
    lstKeywords->setObjectName(QStringLiteral("lstKeywords"));
    indexLayout->addWidget(txtKeyword);
    indexLayout->addWidget(lstKeywords);
    tabNavigation->addTab(indexPage, tr("&Index"));

    txtPage = new QTextBrowser(this);
    txtPage->setObjectName(QStringLiteral("txtPage"));
    // Link clicks come through anchorClicked to FollowLink instead of the browser opening them
    // itself, which keeps web and mail addresses out of the page view.
    txtPage->setOpenLinks(false);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(tabNavigation);
    splitter->addWidget(txtPage);
    // Only the page side takes extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 560});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(splitter);
    resize(820, 560);

    connect(cmdBack, &QToolButton::clicked, txtPage, &QTextBrowser::backward);
    connect(cmdForward, &QToolButton::clicked, txtPage, &QTextBrowser::forward);
    connect(cmdHome, &QToolButton::clicked, this, [this] { ShowPage(HelpHomeUrl()); });
    // The buttons start disabled and follow the browser's history signals from then on.
    connect(txtPage, &QTextBrowser::backwardAvailable, cmdBack, &QToolButton::setEnabled);
    connect(txtPage, &QTextBrowser::forwardAvailable, cmdForward, &QToolButton::setEnabled);
    connect(txtPage, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { FollowLink(txtPage, link); });
    cmdBack->setEnabled(false);
    cmdForward->setEnabled(false);
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, txtPage, &QTextBrowser::backward);
    auto* forward = new QShortcut(QKeySequence::Forward, this);
    connect(forward, &QShortcut::activated, txtPage, &QTextBrowser::forward);
    // Esc closes, which hides the window because delete-on-close is off.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    connect(treContents, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Book rows without a target only change the selection and leave the page as it is.
        if (item && !item->data(0, kTargetRole).toString().isEmpty())
            ShowPage(HelpTargetUrl(item->data(0, kTargetRole).toString()));
    });
    // textEdited fires for typing only, so clearing the box in ShowSearch does not move the
    // selection.
    connect(txtKeyword, &QLineEdit::textEdited, this, &HelpWindow::SelectKeyword);
    connect(txtKeyword, &QLineEdit::returnPressed, this, &HelpWindow::OpenSelectedKeyword);
    connect(lstKeywords, &QListWidget::itemActivated, this, [this] { OpenSelectedKeyword(); });
    // A single click opens an entry as well as activation; when both fire for one entry, ShowPage
    // sees the same URL and does not load the page again.
    connect(lstKeywords, &QListWidget::itemClicked, this, [this] { OpenSelectedKeyword(); });

    FillContents();
    FillIndex();
    // Loaded directly, not through ShowPage, so building the window never shows it.
    txtPage->setSource(HelpHomeUrl());
}

void HelpWindow::FillContents() {
    QTreeWidgetItem* book = nullptr;
    for (const HelpContentsLine& line : HelpContents()) {
        // A level-1 line goes under the latest book; one that comes before any book becomes a
        // top-level row.
        QTreeWidgetItem* item = (line.level > 0 && book) ? new QTreeWidgetItem(book)
                                                          : new QTreeWidgetItem(treContents);
        item->setText(0, line.title);
        item->setData(0, kTargetRole, line.target);
        if (line.level == 0)
            book = item;
    }
    treContents->expandAll();
}

void HelpWindow::FillIndex() {
    for (const HelpKeyword& entry : HelpIndex()) {
        auto* item = new QListWidgetItem(entry.keyword, lstKeywords);
        item->setData(kTargetRole, entry.target);
    }
}

// Example: keywords "Address fonts" and "Fonts", typed "fo" finds "Fonts" by prefix; typed "dress"
// has no prefix match, so the second pass finds "Address fonts". Blank text or no match leaves the
// current selection as it is.
void HelpWindow::SelectKeyword(const QString& typed) {
    // The first keyword that begins with the typed text, else the first
    // that contains it.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    QListWidgetItem* found = nullptr;
    // The "!found" condition stops each loop at the first hit and skips the second loop after a
    // prefix hit.
    for (int i = 0; i < lstKeywords->count() && !found; ++i)
        if (lstKeywords->item(i)->text().startsWith(text, Qt::CaseInsensitive))
            found = lstKeywords->item(i);
    for (int i = 0; i < lstKeywords->count() && !found; ++i)
        if (lstKeywords->item(i)->text().contains(text, Qt::CaseInsensitive))
            found = lstKeywords->item(i);
    if (found) {
        lstKeywords->setCurrentItem(found);
        lstKeywords->scrollToItem(found, QAbstractItemView::PositionAtTop);
    }
}

void HelpWindow::OpenSelectedKeyword() {
    // No current entry opens nothing; an entry with an empty target resolves to the help folder
    // itself.
    if (QListWidgetItem* item = lstKeywords->currentItem())
        ShowPage(HelpTargetUrl(item->data(kTargetRole).toString()));
}

void HelpWindow::BringUp() {
    // The minimized flag is cleared first, so a minimized window comes back in its normal state
    // before it is raised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void HelpWindow::ShowContents() {
    tabNavigation->setCurrentIndex(0);
    ShowPage(HelpHomeUrl());
    BringUp();
    // Focus is set after BringUp so it lands in the window that has just been activated.
    treContents->setFocus();
}

void HelpWindow::ShowSearch() {
    tabNavigation->setCurrentIndex(1);
    txtKeyword->clear();
    BringUp();
    txtKeyword->setFocus();
}

void HelpWindow::ShowPage(const QUrl& url) {
    // The compared URL includes the anchor, so another anchor on the same page still goes through
    // setSource; the same URL again only scrolls back to its anchor, and without an anchor nothing
    // reloads.
    if (txtPage->source() != url)
        txtPage->setSource(url);
    else if (!url.fragment().isEmpty())
        txtPage->scrollToAnchor(url.fragment());
    BringUp();
}

QUrl HelpWindow::CurrentUrl() const {
    return txtPage->source();
}

HelpPopup::HelpPopup(QWidget* owner, int topic, const QString& html)
    : QFrame(owner, Qt::Popup), topic_(topic) {
    setObjectName(QStringLiteral("HelpPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    text_ = new QTextBrowser(this);
    text_->setFrameStyle(QFrame::NoFrame);
    text_->setOpenLinks(false);
    // Lets images and other relative references in the section load from :/help, since the HTML is
    // set without a source URL.
    text_->setSearchPaths({QStringLiteral(":/help")});
    text_->setHtml(html);
    // Mouse presses go to the browser's viewport, not the browser, so the filter sits there.
    text_->viewport()->installEventFilter(this);
    text_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(text_);
    QPalette pal = text_->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    text_->setPalette(pal);

    // A width that reads well; the height of the text as laid out at the
    // width it gets, up to a limit (longer topics scroll).
    constexpr int kWidth = 390;
    resize(kWidth, 100);
    // Activating the layout now gives the viewport its real width before the text is laid out; the
    // height is found from that width.
    layout->activate();
    text_->document()->setTextWidth(text_->viewport()->width());
    const int chrome = height() - text_->viewport()->height();
    // Chrome is the height that is not text (frame and margins). Example: text 120.3 high with
    // chrome 4 gives 125; text 600 high is clamped to 440 and scrolls, and a very short one gets
    // at least 40.
    const int wanted = static_cast<int>(std::ceil(text_->document()->size().height())) + chrome;
    resize(kWidth, std::clamp(wanted, 40, 440));
}

void HelpPopup::ShowAt(const QPoint& globalPos) {
    // A point outside every screen falls back to the primary screen; with no screen at all the
    // pop-up is placed unclamped.
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Example: point x 1800, width 390, screen right edge 1919: the pop-up would span 1808 to
    // 2197, so it moves to end at 1792 and starts at 1403, left of the pointer.
    QRect place(globalPos + QPoint(8, 8), size());
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (place.right() > area.right())
            place.moveRight(std::max(area.left(), globalPos.x() - 8));
        if (place.bottom() > area.bottom())
            place.moveBottom(std::max(area.top(), globalPos.y() - 8));
        // Final pull back inside the top-left corner, for a pop-up larger than the space on either
        // side.
        place.moveLeft(std::max(place.left(), area.left()));
        place.moveTop(std::max(place.top(), area.top()));
    }
    move(place.topLeft());
    show();
}

bool HelpPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A click closes the pop-up; a click on a link opens its page in
        // the help window.
        const QString link =
            text_->anchorAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // The owner and the link under the pointer are read before close() starts the pop-up's
        // deletion.
        QWidget* owner = parentWidget();
        close();
        const HelpTopic* topic = FindHelpTopic(topic_);
        if (!link.isEmpty() && topic) {
            // A link is resolved against the topic's page, so "#fonts" or "settings.html#fonts"
            // both become qrc URLs; links to other schemes close the pop-up and open nothing.
            const QUrl url = HelpPageUrl(topic->page).resolved(QUrl(link));
            if (url.scheme() == QLatin1String("qrc"))
                HelpWindowFor(owner)->ShowPage(url);
        }
        // The press is eaten so the browser never acts on it.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void HelpPopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void HelpPopup::mousePressEvent(QMouseEvent* event) {
    // A click inside or outside closes the pop-up.
    close();
    event->accept();
}

HelpWindow* OpenHelpWindow() {
    // Only returns the window; it never creates one and is null before the first help command or
    // after CloseHelp.
    return TheHelpWindow();
}

HelpWindow* HelpWindowFor(QWidget* owner) {
    QPointer<HelpWindow>& window = TheHelpWindow();
    if (!window)
        window = new HelpWindow(nullptr);
    QWidget* top = owner ? owner->window() : nullptr;
    // Only a visible modal top-level window takes the help window, and only once; its own window
    // or a non-modal owner leaves the parent unchanged.
    if (top && top != window && top->isModal() && top->isVisible() &&
        window->parentWidget() != top) {
        const QRect placement = window->geometry();
        // A window never created yet has no placement worth keeping and gets its default place
        // under the dialog instead.
        const bool placed = window->testAttribute(Qt::WA_WState_Created);
        window->setParent(top, Qt::Window);
        if (placed)
            window->setGeometry(placement);
        // The watcher is a child of the dialog, so it goes away with the dialog even if no Hide
        // ever arrives.
        top->installEventFilter(new OwnerWatch(top));
    }
    return window;
}

HelpPopup* OpenHelpPopup() {
    return ThePopup();
}

void CloseHelp() {
    if (HelpPopup* popup = ThePopup())
        popup->close();
    // Deleting a null pointer does nothing, so this is fine when no window exists.
    delete TheHelpWindow().data();
}

void ShowHelpTopic(QWidget* owner, int topic, HelpShow how, QPoint at) {
    const HelpTopic* found = FindHelpTopic(topic);
    if (!found)
        return;
    if (how == HelpShow::Window) {
        HelpWindowFor(owner)->ShowPage(HelpTopicUrl(*found));
        return;
    }
    if (HelpPopup* previous = ThePopup())
        previous->close();
    const QString html = HelpTopicFragment(*found);
    // A page without the topic's markers shows no pop-up at all.
    if (html.isEmpty())
        return;
    // Parented to the owner's top-level window, or to none without an owner.
    auto* popup = new HelpPopup(owner ? owner->window() : nullptr, topic, html);
    ThePopup() = popup;
    popup->ShowAt(at);
}

void ShowHelpTopic(QWidget* owner, int topic, HelpShow how) {
    // Next to the pointer when it is over the window, else below the
    // control that has the focus (F1 pressed with the pointer elsewhere).
    QPoint at = QCursor::pos();
    QWidget* top = owner ? owner->window() : nullptr;
    // frameGeometry includes the title bar, so a pointer on the title bar still counts as over the
    // window.
    if (top && !top->frameGeometry().contains(at)) {
        if (QWidget* focus = top->focusWidget())
            at = focus->mapToGlobal(QPoint(0, focus->height()));
        else
            at = top->mapToGlobal(top->rect().center());
    }
    ShowHelpTopic(owner, topic, how, at);
}

namespace {
class ControlHelp : public QObject {
public:
    ControlHelp(QWidget* control, int topic, HelpShow how)
        : QObject(control), topic_(topic), how_(how) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // The press is shown at its own screen point and eaten, so the control does not react
            // to it.
            ShowHelpTopic(widget, topic_, how_,
                          static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        // The press shows the topic; the context menu that follows is eaten.
        if (event->type() == QEvent::ContextMenu)
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    int topic_;
    HelpShow how_;
};
} // namespace

void InstallContextHelp(QWidget* window, int topic, HelpShow how) {
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // WindowShortcut makes F1 work from any control of that window while it is active.
    f1->setContext(Qt::WindowShortcut);
    QObject::connect(f1, &QShortcut::activated, window,
                     [window, topic, how] { ShowHelpTopic(window, topic, how); });
}

void InstallControlHelp(QWidget* control, int topic, HelpShow how) {
    control->installEventFilter(new ControlHelp(control, topic, how));
}
