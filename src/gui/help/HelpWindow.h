// The program's help window (contents, keyword index, the pages with back
// and forward) and the pop-up that shows one topic next to the pointer.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QTreeWidget;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the window with the contents tab and the first page.
    void ShowContents();
    // Shows the window with the keyword index, its keyword box empty.
    void ShowSearch();
    // Shows the window at a page (and anchor).
    void ShowPage(const QUrl& url);
    // Opens the index entry that the keyword box has selected.
    void OpenSelectedKeyword();

    QUrl CurrentUrl() const;

    QTabWidget* tabNavigation;
    QTreeWidget* treContents;
    QLineEdit* txtKeyword;
    QListWidget* lstKeywords;
    QTextBrowser* txtPage;
    QToolButton* cmdBack;
    QToolButton* cmdForward;
    QToolButton* cmdHome;

private:
    void BringUp();
    void FillContents();
    void FillIndex();
    void SelectKeyword(const QString& typed);
};

// A small frameless window with one topic; a click or Esc closes it.
class HelpPopup : public QFrame {
    Q_OBJECT
public:
    HelpPopup(QWidget* owner, int topic, const QString& html);
    int Topic() const { return topic_; }
    QTextBrowser* Text() const { return text_; }
    // Places the pop-up next to the point, inside the point's screen.
    void ShowAt(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int topic_;
    QTextBrowser* text_;
};

// The help window, if it is open (created by the first help command).
HelpWindow* OpenHelpWindow();
// The help window, created on first use. While a modal dialog owns it, it
// is that dialog's own window (a modal dialog blocks every other window);
// it becomes a window of its own again when the dialog closes.
HelpWindow* HelpWindowFor(QWidget* owner);
// The pop-up on the screen, if any.
HelpPopup* OpenHelpPopup();
// Closes the help window and any pop-up (at shutdown).
void CloseHelp();
