// Context help for any window: F1 in a dialog, or a right-click on one of
// its controls, shows a topic of the program's help, either in the help
// window or as a small pop-up next to the pointer. This header is the only
// one of gui/help that other folders include; gui/help includes none of
// them back.
//
// A dialog answers F1 with one call in its constructor:
//     InstallContextHelp(this, 6, HelpShow::Popup);
// and a control answers a right-click with
//     InstallControlHelp(lblPrompt, 10, HelpShow::Popup);
#pragma once

#include <QPoint>

class QWidget;

enum class HelpShow { Window, Popup };

// F1 anywhere in the window (whatever control has the focus) shows the topic.
void InstallContextHelp(QWidget* window, int topic, HelpShow how);
// A right-button press on the control shows the topic at the pointer.
void InstallControlHelp(QWidget* control, int topic, HelpShow how);

// Shows a topic owned by `owner`'s window: the help window opened at the
// topic, or a pop-up at `at` (global coordinates). An unknown topic shows
// nothing.
void ShowHelpTopic(QWidget* owner, int topic, HelpShow how, QPoint at);
void ShowHelpTopic(QWidget* owner, int topic, HelpShow how);
