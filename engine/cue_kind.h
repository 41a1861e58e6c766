#pragma once

// The interface sounds the controls ask for by counting requests, one count per kind.
enum CueKind { CUE_CLICK = 0, CUE_DROP = 1, CUE_CHIME = 2 };
constexpr int CUE_KINDS = 3;
