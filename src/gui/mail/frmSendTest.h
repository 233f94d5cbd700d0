// File > Send a Test to Myself...: the address the test goes to and, for a
// merged message, the recipient of the list whose data fills it in.
#pragma once

#include "gui/base/SmallInputDialog.h"

#include <memory>

class MergeMessage;

class frmSendTest : public SmallInputDialog {
    Q_OBJECT
public:
    // `addresses`: the remembered ones, offered in the first drop-down. With
    // `merge` the second drop-down offers the list's addresses, the first
    // with a row chosen, and says when the chosen one has no row.
    frmSendTest(QWidget* owner, const QStringList& addresses,
                std::shared_ptr<const MergeMessage> merge);

private:
    std::shared_ptr<const MergeMessage> merge_;
};
