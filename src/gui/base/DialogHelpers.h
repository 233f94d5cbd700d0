// Small helpers that many windows share: twips, centring, etched lines,
// list scroll widths and splitting file paths.
#pragma once

#include "core/base/FileParts.h"

#include "gui/base/ExtentListView.h"

#include <QRect>
#include <QString>

class QFrame;
class QWidget;

// Twips per pixel of the primary screen (15 at 96 DPI).
double TwipsPerPixelX();
double TwipsPerPixelY();
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
int PixelsToTwipsX(int pixels);
// A control's rectangle given in twips, in pixels.
QRect TwipsRect(int left, int top, int width, int height);
int PixelsToTwipsY(int pixels);

// Moves a window in normal state to the centre of the screen, keeping its size.
void CenterForm(QWidget* window);

// A window placement (frame position, inner size, in pixels) of which no
// screen shows enough of the top edge to grab the window (after a change of
// screens or resolution) is moved onto the nearest screen and shrunk to fit
// it. Any other placement comes back unchanged.
QRect KeepOnScreen(const QRect& placement);

// Draws a dialog's separator as an etched groove (dark over light, two
// pixels) along the top of the rectangle given in twips; returns the line.
QFrame* DrawEtchedLine(QWidget* form, double x1Twips, double y1Twips, double x2Twips,
                       double y2Twips);

// Widens the list's horizontal scroll range to its widest visible entry.
void FitListScrollWidth(ExtentListView* list);
// The same for a list just filled, before its rows are laid out: fits the
// rows a viewport at the top can show and the row `longestRow` (the entry
// with the most bytes), without a layout of the whole view to find them.
void FitLoadedListScrollWidth(ExtentListView* list, int longestRow);
