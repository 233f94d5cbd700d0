// The Find, Filter and Show Only dialogs.
#pragma once

#include "gui/base/SmallInputDialog.h"

// Kept loaded, hidden, after a search so Find Next can reuse its text.
class frmFind : public SmallInputDialog {
    Q_OBJECT
public:
    explicit frmFind(QWidget* parent);
    void cmdFind_Click();
};

// Filter and Show Only thin the list from their own click handlers.
class frmFilter : public SmallInputDialog {
    Q_OBJECT
public:
    explicit frmFilter(QWidget* parent);
    void cmdApplyFilter_Click();
};

class frmSearch : public SmallInputDialog {
    Q_OBJECT
public:
    explicit frmSearch(QWidget* parent);
    void cmdSearch_Click();
};
