// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QWidget;

namespace Translation {
// Translates a window in place: its title (key window name + ".Caption") and every named
// panel, label, button, check box, radio button, group box and menu item it owns (key
// window name + "." + element name), each with its current text as default and the first
// "[ " of the result turned into a blank. Nothing changes when the language file is
// missing. An error on one element is shown in a message box and the next one is handled.
void translateWindow(QWidget *window, const QString &language);
// Gives Qt's own texts (the file and folder choosers, the standard buttons and menus) the
// program's language, "FR" or "NL", from Qt's translations, the few they lack from the
// language file; any other language leaves them as Qt has them. Returns false when Qt's
// translation of that language is not installed.
bool useToolkitTexts(const QString &language);
} // namespace Translation
