// The dialogs of Process Remove Requests: the choice between a remove file
// and the inbox (frmRemoves), and the similar entries offered for a request
// without an exact match (frmAdvRemoves).
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class ExtentListView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStringListModel;

class frmRemoves : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContextID = 6;

    explicit frmRemoves(QWidget* parent);
    // Load: the option from Remove, the check mark from UnRead.
    void Form_Load();
    // OK: stores UnRead and Bounces (whether or not the boxes are enabled)
    // and Remove, and
    // closes; the command then runs the chosen branch.
    void cmdOK_Click();
    bool FromInbox() const;

    QLabel* lblPrompt;
    QGroupBox* fraOptions;
    QRadioButton* optRemoveFromList;
    QRadioButton* optRemoveFromInbox;
    QCheckBox* chkUnreadOnly;
    // Inbox only: delivery status reports in the inbox take off the
    // recipients that failed for good.
    QCheckBox* chkBounces;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void UpdateUnreadBox();
};

class frmAdvRemoves : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContextID = 6;

    explicit frmAdvRemoves(QWidget* parent);
    // Shows `requested` and offers `similar` in the given order.
    void Fill(const QString& requested, std::vector<QString> similar);
    // OK: notes the selected lines, top to bottom, and closes.
    void cmdOK_Click();
    // What OK chose (empty after Cancel or closing).
    const std::vector<QString>& Chosen() const { return chosen_; }

    QLabel* lblNotFound;
    QLabel* lblRemoveAddress;
    QLabel* lblSelect;
    ExtentListView* lstSimilarAddresses;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    class SimilarModel;
    SimilarModel* similar_;
    std::vector<QString> chosen_;
};

// Shows frmAdvRemoves for a request and returns the chosen lines.
std::vector<QString> ChooseSimilarAddresses(const QString& requested, std::vector<QString> similar);
