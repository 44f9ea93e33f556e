// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

class Panel;
class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;

// The keys of the program's windows. They are plain widgets, not dialogs, so Return and
// Escape do nothing of themselves.
namespace Keyboard {

// Return or Enter that no control took presses the focused push button, or else
// defaultButton; Escape presses leaveButton, exactly as a click on it. A button hidden or
// disabled at that moment is not pressed.
void useKeys(QWidget *window, QPushButton *defaultButton, QAbstractButton *leaveButton);

// The mnemonic of an entry's caption (Alt and the letter after "&" in its text, which comes
// from the language file) opens the entry and gives it the focus.
void openOnMnemonic(QLabel *caption, Panel *entry);

} // namespace Keyboard
