// Dialogs drawn for a narrower font than the desktop's: they grow until
// every text fits.
#pragma once

#include <QSize>

class QWidget;

// The width a control's one-line text needs: a label that does not wrap,
// a check box, an option button, a push button, a group box's title. -1
// for other controls and for empty texts.
int TextWidthNeeded(const QWidget* control);

// A dialog whose controls are placed by hand (in twips) grows, with every
// control placed by hand in it, in proportion until each text fits: one
// line texts in their width, wrapping labels in their height. Controls a
// layout places are left to it. Call once the controls are made.
void GrowToFitTexts(QWidget* dialog);

// A dialog of fixed size that a layout fills: the size given, or the
// layout's minimum where that is larger.
void FixSizeAtLeast(QWidget* dialog, QSize designed);
