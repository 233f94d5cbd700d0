// The settings dialog: two hand-drawn tabs, General (duplicate filter,
// fonts, tool tips, icon size) and Mail (immediate delivery, importance,
// profile choice, signature file).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A picture box drawn as a tab: it writes its label (its tag) itself; the
// dialog draws the edge around it.
class SettingsTabButton : public QWidget {
    Q_OBJECT
public:
    SettingsTabButton(const QString& tag, QWidget* parent);
    QString Tag() const { return tag_; }
    // Where the label is written: 5 pixels from the left and one lower for
    // the selected tab, 3 pixels from the left for the other one.
    void SetSelected(bool selected);
    bool Selected() const { return selected_; }
    QPoint TextOrigin() const; // top left of the label's text box

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString tag_;
    bool selected_ = false;
};

// A combo box that runs a fill step the first time its list drops down.
class LazyFontCombo : public QComboBox {
    Q_OBJECT
public:
    explicit LazyFontCombo(QWidget* parent);
    bool Filled() const { return filled_; }
    void showPopup() override;

private:
    bool filled_ = false;
};

class frmSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmSettings(QWidget* parent = nullptr);

    // The edge drawn around a tab button on the dialog's surface.
    enum class TabEdge { Raised, Sunken };
    TabEdge EdgeOf(int tab) const;
    int SelectedTab() const { return selectedTab_; }
    void SelectTab(int tab);

    // The help topic that a right-click on a control shows (0: none).
    static int HelpTopicOf(const QWidget* control);

    // Controls, indexed from 1 for the tabs as the dialog names them.
    std::array<SettingsTabButton*, 3> btnSettingsTab{};
    std::array<QWidget*, 3> picSettingsTab{};
    QGroupBox* fraGeneral;
    QGroupBox* fraMail;
    QCheckBox* chkLoadDuplicates;
    QLabel *lblAddressFont, *lblAddressSize, *lblMessageFont, *lblMessageSize;
    LazyFontCombo *cboAddressFonts, *cboMessageFonts;
    QComboBox *cboAddressFontSize, *cboMessageFontSize;
    QCheckBox* chkToolTips;
    QCheckBox* chkLargeIcons;
    QCheckBox* chkSendNow;
    QLabel* Label1;
    QComboBox* cboImportance;
    std::array<QRadioButton*, 2> optMailProfile{};
    QLabel* lblSignature;
    QLineEdit* txtSignature;
    QPushButton* cmdBrowse;
    QPushButton* cmdProfiles;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    void LoadSettings();
    void Browse();
    void OK();
    // The font size in a size box: nothing when the box is empty, false
    // (after telling the user) when it holds no positive number.
    bool ReadSize(QComboBox* box, double* size, bool* given);
    QRect TabRect(int tab) const;

    int selectedTab_ = 1;
    // The font faces the boxes showed when the dialog opened.
    QString shownListFace_, shownBodyFace_;
};

// The points a typed font size is limited to.
inline constexpr double kMaxFontSize = 2160;

// Tools > Settings...: runs the dialog with its status texts and hourglass.
void SettingsCommand();
