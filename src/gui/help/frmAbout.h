// The About box: the program's icon, name and version, what it is, its
// licence, and OK.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* picIcon;
    QLabel* lblApp;
    QLabel* lblDescription;
    QLabel* lblLicence;
    QPushButton* cmdQuit;

protected:
    void showEvent(QShowEvent* event) override;
};

// The program's licence (the LICENSE file built in) and the box that shows
// it, opened from the About box's licence line.
QString LicenceText();
void ShowLicence();

// Help > About: shows the box modally.
void AboutCommand();
