// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLatin1String>

// A key of the language file, named where the code uses it, for instance in a .cpp file's
//     namespace Texts { constexpr TextKey kTitle("FMain.Caption"); }
// and looked up with AppContext::tr(Texts::kTitle). The language file test finds the keys the
// code needs by this form.
using TextKey = QLatin1String;
