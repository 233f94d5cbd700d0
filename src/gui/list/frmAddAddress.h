// The Add Email Address dialog: types addresses into the list one by one.
#pragma once

#include "core/list/AddReport.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmAddAddress : public QDialog {
    Q_OBJECT
public:
    explicit frmAddAddress(QWidget* parent = nullptr);

    // The add step of the dialog, run by cmdAdd (and so by Enter).
    void AddAddress();
    // What the add steps so far added and refused; `Tried` is false when
    // no address was given yet.
    const AddReport& Report() const { return report_; }
    bool Tried() const { return tried_; }

    QLabel* Label2;
    QLineEdit* txtAddress;
    QPushButton* cmdAdd;
    QPushButton* cmdCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AddReport report_;
    bool tried_ = false;
};

// What adding one typed address did.
enum class AddAddressOutcome { Empty, Invalid, Duplicate, Added };

// Validates, normalises and inserts one typed address, with its messages.
AddAddressOutcome AddTypedAddress(const QString& typed);

// The Add Address command (Tools menu).
void AddAddressCommand();
