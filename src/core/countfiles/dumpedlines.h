// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

// Which lines of the handheld's count database a dump takes (all, or those the handheld
// marks validated), and, for a zone summary, those not validated. The dump journal records
// it, so that a dump left unfinished is settled on the same lines.
enum class DumpedLines { All, NotValidated, Validated };
