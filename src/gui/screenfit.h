// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

class QWidget;

// Windows keep the size of their form, a 96-dpi size, where the screen has room for it, and
// shrink to the room there is (a small or scaled screen); they open in the middle of the
// screen's free area, wholly inside it.
namespace ScreenFit {

void place(QWidget *window);

} // namespace ScreenFit
