#pragma once
// Who has the mouse and keyboard, and what the window shows: the ControlState
// with its event queue, and the LiveView with the LiveLink that changes it.
#include "live/control.h"
#include "live/events.h"
#include "live/view.h"
