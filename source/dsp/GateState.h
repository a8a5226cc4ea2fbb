#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

namespace velin
{

// Where the gate is; the meters and the editor show it.
enum GateState : int
{
    Closed = 0,
    Attack = 1,
    Open = 2,
    Hold = 3,
    Release = 4
};

} // namespace velin
